#include "components/ADB/Keyboard.hpp"

#include <algorithm>
#include <cstddef>

using namespace Apple::ADB;

namespace {

// What a key does to register 2: the bit it clears while held, or toggles on each press.
struct Register2Key {
	uint8_t code;
	uint16_t bit;
	bool toggles;
};
constexpr Register2Key register2_keys[] = {
    {0x36, 0x0800, false}, // Control
    {0x7d, 0x0800, false}, // right Control
    {0x37, 0x0100, false}, // Command
    {0x38, 0x0400, false}, // Shift
    {0x7b, 0x0400, false}, // right Shift
    {0x3a, 0x0200, false}, // Option
    {0x7c, 0x0200, false}, // right Option
    {0x75, 0x4000, false}, // Delete
    {0x7f, 0x1000, false}, // Reset
    {0x39, 0x2000, true},  // Caps Lock
    {0x47, 0x0080, true},  // Clear, as Num Lock
    {0x72, 0x0040, true},  // Help, as Scroll Lock
};

// Register 2's modifier and lock bits, 3 to 15; bits 0 to 2 are the LEDs.
constexpr uint16_t Register2KeyBits = 0xfff8;

// Talk 0 always carries two key events; 0xFF in the second says "no key" (0x80 would be a release of key 0).
constexpr uint8_t NoKey = 0xff;

} // namespace

Keyboard::Keyboard(Bus &bus) : ReactiveDevice(bus, DefaultAddress) {}

bool Keyboard::set_key_pressed(uint16_t key, bool is_pressed) {
	if(key >= pressed_keys_.size()) return false;

	{
		std::lock_guard lock(mutex_);
		if(pressed_keys_[key] == is_pressed) return true;
		pressed_keys_[key] = is_pressed;
		pending_events_.push_back(uint8_t(key | (is_pressed ? 0x00 : 0x80)));

		for(const Register2Key &entry : register2_keys) {
			if(entry.code != key) continue;
			if(entry.toggles) {
				if(is_pressed) register2_ ^= entry.bit;
			} else if(is_pressed) {
				register2_ &= uint16_t(~entry.bit);
			} else {
				register2_ |= entry.bit;
			}
		}
	}
	post_service_request();
	return true;
}

void Keyboard::clear_all_keys() {
	bool queued = false;
	{
		std::lock_guard lock(mutex_);
		for(size_t key = 0; key < pressed_keys_.size(); key++) {
			if(!pressed_keys_[key]) continue;
			pressed_keys_[key] = false;
			pending_events_.push_back(uint8_t(key | 0x80));
			queued = true;
		}
		register2_ |= Register2KeyBits;
	}
	if(queued) post_service_request();
}

void Keyboard::perform_command(const Command &command) {
	switch(command.type) {
	case Command::Type::Reset: {
		std::lock_guard lock(mutex_);
		register2_ = 0xffff;
		pending_events_.clear();
	} break;
	case Command::Type::Flush: {
		std::lock_guard lock(mutex_);
		pending_events_.clear();
	} break;
	case Command::Type::Listen:
		if(command.reg == 2) receive_bytes(2);
		break;
	case Command::Type::Talk: {
		std::vector<uint8_t> reply;
		{
			std::lock_guard lock(mutex_);
			if(command.reg == 0) {
				if(pending_events_.empty()) return;
				const size_t count = std::min<size_t>(2, pending_events_.size());
				reply.assign(pending_events_.begin(), pending_events_.begin() + ptrdiff_t(count));
				pending_events_.erase(pending_events_.begin(), pending_events_.begin() + ptrdiff_t(count));
				if(count == 1) reply.push_back(NoKey);
			} else if(command.reg == 2) {
				reply = {uint8_t(register2_ >> 8), uint8_t(register2_)};
			} else {
				return;
			}
		}
		post_response(reply);
	} break;
	default:
		break;
	}
}

void Keyboard::did_receive_data(const Command &command, const std::vector<uint8_t> &data) {
	if(command.reg != 2 || data.size() < 2) return;
	std::lock_guard lock(mutex_);
	register2_ = uint16_t((register2_ & ~0x0007) | (data[1] & 0x07));
}
