/*
 * Expands %NAME% references with getenv, scanning left to right. An unset or empty name is copied
 * without its closing percent, which is then tried as the opening of the next reference. A percent
 * sign with no partner is copied unchanged along with the rest.
 */
#include <cstdlib>

#include "driver/platform/environment.h"

namespace rhvtl {

// As Windows expands: an undefined %NAME% is kept, and its closing percent sign may open the
// next reference.
std::optional<std::string> ExpandEnvironmentText(std::string_view text) {
    std::string result;
    size_t position = 0;
    while (position < text.size()) {
        size_t open = text.find('%', position);
        if (open == std::string_view::npos) {
            result.append(text.substr(position));
            break;
        }
        result.append(text.substr(position, open - position));
        size_t close = text.find('%', open + 1);
        if (close == std::string_view::npos) {
            result.append(text.substr(open));
            break;
        }
        const std::string name(text.substr(open + 1, close - open - 1));
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value != nullptr) {
            result.append(value);
            position = close + 1;
        } else {
            result.append(text.substr(open, close - open));
            // With PATH set, "%X%PATH%" gives "%X" followed by PATH's value, because the second
            // percent opens "%PATH%".
            position = close;
        }
    }
    return result;
}

}  // namespace rhvtl
