#pragma once
// Animation messages as Rhapsody and the target's animation framework exchange them: a 6-byte
// header holding a decimal number in ASCII, padded with zero bytes, and for a positive number
// that many payload bytes. Negative numbers are control messages without payload.

#include <cstddef>
#include <cstdint>

namespace rhvtl {

inline constexpr size_t kAnimationHeaderLength = 6;

// Control values.
inline constexpr int32_t kAnimationConnectRequest = -10;  // target: connect me to Rhapsody
inline constexpr int32_t kAnimationConnected = -11;       // driver: Rhapsody is there
inline constexpr int32_t kAnimationEnd = -12;             // target: animation ends
inline constexpr int32_t kAnimationModelControl = -2;     // Rhapsody: a header alone

// The header's number, read in base 10 up to the first byte that is not a digit (an optional
// sign first); 0 when no digit stands there.
int32_t AnimationHeaderNumber(const uint8_t* header);

// Writes the number as the header text padded with zero bytes.
void WriteAnimationHeader(int32_t number, uint8_t* header);

// What the relay does with a header.
enum class AnimationHeaderKind {
    Payload,    // a length that fits the relay buffer: the payload follows
    Control,    // a control value that direction carries, without payload
    Oversized,  // a length larger than the relay buffer holds: the payload follows, dropped
    Invalid,    // zero, or negative and not a control value of that direction: nothing follows
};

enum class AnimationDirection { TargetToModel, ModelToTarget };

// Sorts a header's number for one direction and a relay buffer of bufferLength bytes.
AnimationHeaderKind ClassifyAnimationHeader(int32_t number, AnimationDirection direction,
                                            size_t bufferLength);

}  // namespace rhvtl
