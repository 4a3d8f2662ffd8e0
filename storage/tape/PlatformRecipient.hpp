#pragma once

#include <cstdint>

// The part of the platform vocabulary that tapes need: a set of platform bits, and the interface of a
// tape serialiser whose pulses depend on the machine it plays for (the same file can encode its bytes
// differently for two machines of one family). The individual platform bits are defined with the
// media analysis; an unscoped enumeration of them converts to `IntType`.
namespace TargetPlatform {

// A union of platform bits; all bits set means "any platform".
using IntType = uint32_t;

class Recipient {
public:
	// Called before the first pulse is read.
	virtual void set_target_platforms(IntType platforms) = 0;

protected:
	~Recipient() = default;
};

} // namespace TargetPlatform
