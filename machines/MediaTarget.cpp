/*
 * Maps an activity light's name to the media slot it belongs to, trying the fixed names before the
 * numbered drives.
 */
#include "machines/MediaTarget.hpp"

#include "components/SCSI/Bus.hpp"
#include "storage/tape/TapePlayer.hpp"

namespace MachineTypes {

std::optional<MediaSlot> MediaTarget::activity_slot(std::string_view name) const {
	using Kind = MediaSlot::Kind;
	if(name == Storage::Tape::BinaryTapePlayer::MotorLED) return MediaSlot{Kind::Tape, 0};
	if(name == SCSI::Bus::LEDName) return MediaSlot{Kind::MassStorage, 0};
	if(name == "Drive") return MediaSlot{Kind::Disk, 0};

	// "Drive " and the drive's number, counted from 1.
	constexpr std::string_view prefix = "Drive ";
	// Requires one or two characters after the prefix, which keeps the number at 99 or below.
	if(!name.starts_with(prefix) || name.size() == prefix.size() || name.size() > prefix.size() + 2) {
		return std::nullopt;
	}
	size_t number = 0;
	for(const char digit : name.substr(prefix.size())) {
		if(digit < '0' || digit > '9') return std::nullopt;
		number = number * 10 + size_t(digit - '0');
	}
	// Numbers start at 1, so zero would wrap in the subtraction; "Drive 2" gives index 1.
	if(!number) return std::nullopt;
	return MediaSlot{Kind::Disk, number - 1};
}

} // namespace MachineTypes
