#pragma once
// Owners of the automation values that cross a COM call: a BSTR freed once, a VARIANT cleared
// once, whatever path the call takes.

#include <oleauto.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace rhvtl {

class Bstr {
public:
    Bstr() = default;
    // SysAllocStringLen gives null when memory runs out; callers test valid().
    explicit Bstr(std::wstring_view text)
        : text_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    Bstr(Bstr&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
    Bstr& operator=(Bstr&& other) noexcept {
        if (this != &other) {
            SysFreeString(text_);
            text_ = std::exchange(other.text_, nullptr);
        }
        return *this;
    }
    ~Bstr() { SysFreeString(text_); }

    bool valid() const { return text_ != nullptr; }
    BSTR get() const { return text_; }
    // Hands the string to a VARIANT or an out-parameter that frees it.
    BSTR Release() { return std::exchange(text_, nullptr); }

private:
    BSTR text_ = nullptr;
};

class Variant {
public:
    Variant() { VariantInit(&value_); }
    // A text, held in a string of its own.
    explicit Variant(std::wstring_view text) : Variant() {
        value_.vt = VT_BSTR;
        value_.bstrVal = Bstr(text).Release();
    }
    explicit Variant(int32_t number) : Variant() {
        value_.vt = VT_I4;
        value_.lVal = number;
    }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { VariantClear(&value_); }

    VARIANT* get() { return &value_; }
    const VARIANT& value() const { return value_; }
    // Clears what was held and hands out the slot for an out-parameter.
    VARIANT* Receive() {
        VariantClear(&value_);
        return &value_;
    }

private:
    VARIANT value_;
};

}  // namespace rhvtl
