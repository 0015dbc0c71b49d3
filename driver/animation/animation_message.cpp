/*
 * Converts the 6-byte animation header between ASCII decimal text and a number, and sorts a number
 * into what the relay does with that header.
 */
#include "driver/animation/animation_message.h"

#include <cstdio>
#include <cstring>

namespace rhvtl {

int32_t AnimationHeaderNumber(const uint8_t* header) {
    size_t at = 0;
    const bool negative = header[0] == '-';
    if (negative || header[0] == '+')
        ++at;
    // Six digits at most: the number always fits.
    int32_t value = 0;
    // Stops at the first non-digit, so the zero padding ends the number: "-12" followed by three
    // zero bytes reads as -12, and a header of padding alone reads as 0.
    for (; at < kAnimationHeaderLength && header[at] >= '0' && header[at] <= '9'; ++at)
        value = value * 10 + (header[at] - '0');
    return negative ? -value : value;
}

void WriteAnimationHeader(int32_t number, uint8_t* header) {
    char text[16];
    const int length = std::snprintf(text, sizeof(text), "%d", static_cast<int>(number));
    std::memset(header, 0, kAnimationHeaderLength);
    // Text longer than the header is cut to its first six characters with no terminator; shorter
    // text keeps the zero padding behind it.
    std::memcpy(header, text,
                static_cast<size_t>(length) < kAnimationHeaderLength ? static_cast<size_t>(length)
                                                                     : kAnimationHeaderLength);
}

AnimationHeaderKind ClassifyAnimationHeader(int32_t number, AnimationDirection direction,
                                            size_t bufferLength) {
    if (number > 0) {
        // The payload must fit behind the header: with a 10240-byte buffer, 10234 is Payload and
        // 10235 Oversized; a buffer of six bytes or fewer makes every length Oversized.
        const size_t room =
            bufferLength > kAnimationHeaderLength ? bufferLength - kAnimationHeaderLength : 0;
        return static_cast<size_t>(number) <= room ? AnimationHeaderKind::Payload
                                                   : AnimationHeaderKind::Oversized;
    }
    const bool control = direction == AnimationDirection::TargetToModel
                             ? number == kAnimationConnectRequest || number == kAnimationEnd
                             : number == kAnimationModelControl;
    return control ? AnimationHeaderKind::Control : AnimationHeaderKind::Invalid;
}

}  // namespace rhvtl
