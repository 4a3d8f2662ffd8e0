#include "machines/MachineTypes.hpp"

#include "machines/MappedKeyboardMachine.hpp"

#include "outputs/speaker/Speaker.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace MachineTypes {

void TimedMachine::run_for(double seconds) {
	// Evaluated in exactly this order so that the carried fraction matches from call to call.
	const double total = seconds * clock_rate * speed_multiplier + clock_conversion_error;

	// Outside the 32-bit range the count saturates rather than invoking an undefined conversion; a NaN
	// (a caller passing garbage) runs nothing and drops the carry rather than poisoning every later call.
	if(std::isnan(total)) {
		clock_conversion_error = 0.0;
		run_for_cycles(Cycles(0));
		return;
	}
	clock_conversion_error = std::fmod(total, 1.0);

	constexpr double lowest = double(std::numeric_limits<int32_t>::min());
	constexpr double highest = double(std::numeric_limits<int32_t>::max());
	const int32_t cycles = total <= lowest    ? std::numeric_limits<int32_t>::min()
	                       : total >= highest ? std::numeric_limits<int32_t>::max()
	                                          : int32_t(total);
	run_for_cycles(Cycles(cycles));
}

void TimedMachine::set_speed_multiplier(double multiplier) {
	if(multiplier == speed_multiplier) return;
	speed_multiplier = multiplier;

	// Running faster produces more input per output sample; the speaker divides its output rate to keep
	// pace with the wall clock.
	if(auto *const producer = dynamic_cast<AudioProducer *>(this)) {
		if(auto *const speaker = producer->get_speaker()) {
			speaker->set_input_rate_multiplier(float(multiplier));
		}
	}
}

Outputs::Display::ScanStatus ScanProducer::get_scaled_scan_status() {
	Outputs::Display::ScanStatus status = get_scan_status();

	// Every scan producer is also a timed machine; one that is not has no clock to scale by.
	const auto *const timed = dynamic_cast<const TimedMachine *>(this);
	if(!timed) return status;

	// The rate passes through single precision on its way: a clock rate above 2^24 divides by its
	// nearest float.
	const double divisor = double(float(timed->get_clock_rate()));
	status.field_duration /= divisor;
	status.field_duration_gradient /= divisor;
	status.retrace_duration /= divisor;
	return status;
}

std::vector<Inputs::Keyboard::Key> MappedKeyboardMachine::us_layout_keys_for(char32_t character, bool caps_lock) {
	using Key = Inputs::Keyboard::Key;
	struct Legend {
		char32_t unshifted, shifted;
		Key key;
	};
	static constexpr Legend legends[] = {
	    {U'1', U'!', Key::k1},
	    {U'2', U'@', Key::k2},
	    {U'3', U'#', Key::k3},
	    {U'4', U'$', Key::k4},
	    {U'5', U'%', Key::k5},
	    {U'6', U'^', Key::k6},
	    {U'7', U'&', Key::k7},
	    {U'8', U'*', Key::k8},
	    {U'9', U'(', Key::k9},
	    {U'0', U')', Key::k0},
	    {U'-', U'_', Key::Hyphen},
	    {U'=', U'+', Key::Equals},
	    {U'[', U'{', Key::OpenSquareBracket},
	    {U']', U'}', Key::CloseSquareBracket},
	    {U'\\', U'|', Key::Backslash},
	    {U';', U':', Key::Semicolon},
	    {U'\'', U'"', Key::Quote},
	    {U'`', U'~', Key::BackTick},
	    {U',', U'<', Key::Comma},
	    {U'.', U'>', Key::FullStop},
	    {U'/', U'?', Key::ForwardSlash},
	    {U' ', 0, Key::Space},
	    {U'\n', 0, Key::Enter},
	    {U'\r', 0, Key::Enter},
	    {U'\t', 0, Key::Tab},
	    {U'\b', 0, Key::Backspace},
	};

	std::vector<Key> keys;
	if((character >= U'a' && character <= U'z') || (character >= U'A' && character <= U'Z')) {
		const bool capital = character <= U'Z';
		static constexpr Key letters[26] = {Key::A, Key::B, Key::C, Key::D, Key::E, Key::F, Key::G, Key::H, Key::I,
		                                    Key::J, Key::K, Key::L, Key::M, Key::N, Key::O, Key::P, Key::Q, Key::R,
		                                    Key::S, Key::T, Key::U, Key::V, Key::W, Key::X, Key::Y, Key::Z};
		if(capital != caps_lock) keys.push_back(Key::LeftShift);
		keys.push_back(letters[(character | 0x20) - U'a']);
	} else {
		for(const auto &legend : legends) {
			if(legend.unshifted == character) keys = {legend.key};
			if(legend.shifted == character) keys = {Key::LeftShift, legend.key};
		}
	}

	const KeyboardMapper *const mapper = get_keyboard_mapper();
	for(const Key key : keys) {
		if(!mapper || mapper->mapped_key_for_key(key) == KeyNotMapped) return {};
	}
	return keys;
}

} // namespace MachineTypes
