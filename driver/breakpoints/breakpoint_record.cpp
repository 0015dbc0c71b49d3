/*
 * Turns an element record into the hex text stored for a breakpoint, and back again.
 * SerializeRecord writes the kind name and then six key/value pairs. Each item is written as '|',
 * its decimal length, '|' and its characters, and the whole text is hex-encoded in upper case.
 * StoredBreakpointValue puts BreakpointChecksum of that hex in front as four hex digits.
 * ParseRecord takes the hex that follows those four digits, decodes it and walks it with
 * RecordReader.
 */
#include "driver/breakpoints/breakpoint_record.h"

#include <cstdio>
#include <optional>

namespace rhvtl {

namespace {

// The kinds a stored record may name; a stored record of a kind missing here fails to parse.
constexpr ElementKind kKinds[] = {
    ElementKind::State,
    ElementKind::Event,
    ElementKind::Transition,
    ElementKind::TransitionDefault,
    ElementKind::TriggeredOperation,
    ElementKind::Constructor,
    ElementKind::Destructor,
    ElementKind::PrimitiveOperation,
};

// Linear match of the stored name against ElementKindName of each listed kind; no match gives
// nullopt.
std::optional<ElementKind> KindNamed(std::string_view name) {
    for (ElementKind kind : kKinds) {
        if (ElementKindName(kind) == name)
            return kind;
    }
    return std::nullopt;
}

// Only upper-case hex digits are accepted, as SerializeRecord writes them; 'a' gives -1 and fails
// the parse.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Example: value "A_S" appends "|3|A_S". The length prefix lets a value hold '|' itself, as in a
// name "with|bar".
void AppendItem(std::string& text, std::string_view value) {
    text += '|';
    text += std::to_string(value.size());
    text += '|';
    text += value;
}

// Walks the decoded record text; every step checks that what it takes is there.
class RecordReader {
public:
    explicit RecordReader(std::string_view text) : text_(text) {}

    bool AtEnd() const { return position_ >= text_.size(); }
    bool Skip() {
        if (AtEnd())
            return false;
        ++position_;
        return true;
    }
    // A decimal length, the character after its digits, then that many characters.
    std::optional<std::string_view> Counted() {
        size_t length = 0;
        size_t digits = 0;
        while (position_ + digits < text_.size() && text_[position_ + digits] >= '0' &&
               text_[position_ + digits] <= '9') {
            length = length * 10 + static_cast<size_t>(text_[position_ + digits] - '0');
            // Stopping once the length passes the whole text keeps a long run of digits from
            // overflowing size_t.
            if (length > text_.size())
                return std::nullopt;
            ++digits;
        }
        if (digits == 0)
            return std::nullopt;
        // The +1 steps over the separator after the digits without checking which character it is.
        // Example: at position 1 in "|5|State", start is 3 and the view is "State".
        size_t start = position_ + digits + 1;
        // Comparing against the remaining size, rather than adding start and length, avoids
        // overflow on a huge length.
        if (start > text_.size() || text_.size() - start < length)
            return std::nullopt;
        position_ = start + length;
        return text_.substr(start, length);
    }

private:
    std::string_view text_;
    size_t position_ = 0;
};

}  // namespace

std::string SerializeRecord(const ElementRecord& record) {
    std::string text;
    AppendItem(text, ElementKindName(record.kind));
    const std::pair<const char*, const std::string*> fields[] = {
        {"symbol", &record.symbol},     {"name", &record.name}, {"ownerName", &record.ownerName},
        {"fullPath", &record.fullPath}, {"GUID", &record.GUID}, {"metaclass", &record.metaclass},
    };
    for (const auto& [key, value] : fields) {
        AppendItem(text, key);
        AppendItem(text, *value);
    }
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(text.size() * 2);
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

bool ParseRecord(std::string_view hexText, ElementRecord& record) {
    // An odd count cannot be whole bytes.
    if (hexText.size() % 2 != 0)
        return false;
    std::string text;
    text.reserve(hexText.size() / 2);
    for (size_t i = 0; i < hexText.size(); i += 2) {
        int high = HexDigit(hexText[i]);
        int low = HexDigit(hexText[i + 1]);
        if (high < 0 || low < 0)
            return false;
        text += static_cast<char>(high << 4 | low);
    }

    RecordReader reader(text);
    // Steps over the leading '|'; an empty text fails here.
    if (!reader.Skip())
        return false;
    std::optional<std::string_view> kindName = reader.Counted();
    if (!kindName)
        return false;
    std::optional<ElementKind> kind = KindNamed(*kindName);
    if (!kind)
        return false;

    ElementRecord parsed;
    parsed.kind = *kind;
    // Each round reads a separator, the key, a separator and the value. Unknown keys are read and
    // dropped, and fields not present keep their defaults.
    while (!reader.AtEnd()) {
        reader.Skip();
        std::optional<std::string_view> key = reader.Counted();
        if (!key || !reader.Skip())
            return false;
        std::optional<std::string_view> value = reader.Counted();
        if (!value)
            return false;
        if (*key == "symbol")
            parsed.symbol = *value;
        else if (*key == "name")
            parsed.name = *value;
        else if (*key == "ownerName")
            parsed.ownerName = *value;
        else if (*key == "fullPath")
            parsed.fullPath = *value;
        else if (*key == "GUID")
            parsed.GUID = *value;
        else if (*key == "metaclass")
            parsed.metaclass = *value;
    }
    // The caller's record is assigned only on success, so a failed parse leaves it as it was.
    record = std::move(parsed);
    return true;
}

uint16_t BreakpointChecksum(std::string_view hexText) {
    uint32_t sum = 0;
    for (char c : hexText) {
        // Rotates the 16-bit sum right by one bit, then adds the character. Example: "01" gives
        // 0x30, then 0x18 + 0x31 = 0x49.
        sum = ((sum >> 1) + ((sum & 1) << 15) + static_cast<unsigned char>(c)) & 0xFFFF;
    }
    return static_cast<uint16_t>(sum);
}

std::string StoredBreakpointValue(const ElementRecord& record) {
    const std::string hex = SerializeRecord(record);
    char checksum[8];
    // A 16-bit value prints as exactly four digits with %04X, so the prefix is always four
    // characters long.
    std::snprintf(checksum, sizeof(checksum), "%04X", BreakpointChecksum(hex));
    return checksum + hex;
}

}  // namespace rhvtl
