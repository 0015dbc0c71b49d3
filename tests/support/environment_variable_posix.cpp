/*
 * Sets the variable with setenv for the object's lifetime; the destructor puts back the earlier
 * value, or unsets the variable when there was none.
 */
#include <cstdlib>

#include "tests/support/environment_variable.h"

namespace rhvtl::test {

ScopedEnvironmentVariable::ScopedEnvironmentVariable(const std::string& name,
                                                     const std::string& value)
    : name_(name) {
    // Copied into previous_ before setenv, because the text getenv returns may be overwritten by a
    // later setenv.
    if (const char* previous = std::getenv(name.c_str()))
        previous_ = previous;
    ::setenv(name.c_str(), value.c_str(), 1);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
    if (previous_)
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

}  // namespace rhvtl::test
