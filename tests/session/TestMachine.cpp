/*
 * Supplies the scripted machine, tapes and disks that the session tests run against. Installation
 * registers a factory for one machine family; the machine it makes takes its instructions from a
 * shared Probe and records there what was done to it. Running cycles drives everything else: the
 * cycles become tone samples, raster lines and activity reports. Probe data is read and written
 * under the probe's lock, which is released before calling out to other objects. DiskReader
 * replaces the media reader while it lives and remembers the disks it made.
 */
#include "TestMachine.hpp"

#include "activity/Source.hpp"
#include "configurable/StandardOptions.hpp"
#include "inputs/Joystick.hpp"
#include "inputs/Mouse.hpp"
#include "machines/ConsoleSwitches.hpp"
#include "machines/MachineTypes.hpp"
#include "machines/TapeDeck.hpp"
#include "outputs/CRT/CRT.hpp"
#include "outputs/speaker/PullLowpass.hpp"
#include "rom/ROMCatalogue.hpp"
#include "rom/ROMRequest.hpp"
#include "storage/cartridge/Cartridge.hpp"

#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace SessionTest {

namespace {

// Takes the probe's lock itself, so the event recorders below call it without holding that lock.
void note(Probe &probe, std::string event) {
	std::lock_guard lock(probe.lock);
	probe.events.push_back(std::move(event));
}

// Stereo square wave; the left channel leads.
struct Tone {
	static constexpr bool is_stereo = true;
	// Writes two values per count, left then right, so the target needs room for count * 2
	// samples.
	void get_samples(size_t count, int16_t *target) {
		for(size_t c = 0; c < count; ++c) {
			const int16_t level = phase < 0.5 ? amplitude : int16_t(-amplitude);
			target[c * 2] = level;
			target[c * 2 + 1] = int16_t(-level);
			advance();
		}
	}
	// Skipped samples still move the phase, so the wave continues where it would have been had
	// they been generated.
	void skip_samples(size_t count) {
		for(size_t c = 0; c < count; ++c)
			advance();
	}
	// The wave swings to both sides of zero, so its amplitude is half the range: 32767 gives
	// levels of 16383 and -16383. Until this is called the tone is silent.
	void set_sample_volume_range(int16_t range) { amplitude = int16_t(range / 2); }
	void advance() {
		// One sample covers AudioDivider machine cycles, and this is the part of a tone period
		// that passes in that time. Taking off 1 instead of clearing the phase keeps the
		// remainder, so the pitch does not drift.
		phase += ToneFrequency * AudioDivider / ClockRate;
		if(phase >= 1.0) phase -= 1.0;
	}
	double phase = 0.0;
	int16_t amplitude = 0;
};

struct TestOptions : public Reflection::StructImpl<TestOptions> {
	Configurable::Display output = Configurable::Display::RGB;
	bool quick_load = false;
	bool quick_boot = false;

	TestOptions() { declare_fields_once(); }

private:
	// The reflection base calls the private declare_fields, which is why it is a friend.
	friend Reflection::StructImpl<TestOptions>;
	void declare_fields(Declarer &declare) {
		declare.declare_field(output, "display");
		declare.declare_field(quick_load, "accelerate_media_loading");
		declare.declare_field(quick_boot, "shorten_machine_startup");
		Reflection::Enum::declare<Configurable::Display>("Display",
		                                                 "RGB, SVideo, CompositeColour, CompositeMonochrome");
	}
};

class RecordingJoystick final : public Inputs::ConcreteJoystick {
public:
	RecordingJoystick(Probe &probe, size_t number)
	    : Inputs::ConcreteJoystick({Input(Input::Up), Input(Input::Down), Input(Input::Left), Input(Input::Right),
	                                Input(Input::Horizontal), Input(Input::Vertical), Input(Input::Fire, 0),
	                                Input(Input::Fire, 1), Input(Input::Fire, 2), Input(Input::Fire, 3), Input(U'0'),
	                                Input(U'1'), Input(U'9'), Input(U'*'), Input(U'#')}),
	      probe_(probe), number_(number) {}

private:
	void did_set_input(const Input &input, bool active) override {
		static constexpr const char *names[] = {"down", "up", "left", "right", "h", "v", "fire", "key"};
		std::string text = "joy " + std::to_string(number_) + " " + names[input.type];
		if(input.type == Input::Fire) text += std::to_string(input.info.control.index);
		if(input.type == Input::Key) text += char(input.info.key.symbol);
		note(probe_, text + " " + (active ? "1" : "0"));
	}
	// Horizontal input is written as h and anything else as v: joystick 0 moved to 0.5
	// horizontally gives "axis 0 h 0.500".
	void did_set_analogue_input(const Input &input, float value) override {
		char text[64];
		snprintf(text, sizeof(text), "axis %zu %s %.3f", number_, input.type == Input::Horizontal ? "h" : "v",
		         double(value));
		note(probe_, text);
	}

	Probe &probe_;
	size_t number_;
};

class RecordingMouse final : public Inputs::Mouse {
public:
	explicit RecordingMouse(Probe &probe) : probe_(probe) {}
	void move(int x, int y) override { note(probe_, "mouse " + std::to_string(x) + " " + std::to_string(y)); }
	int get_number_of_buttons() const override { return 3; }
	void set_button_pressed(int index, bool pressed) override {
		note(probe_, "button " + std::to_string(index) + " " + (pressed ? "1" : "0"));
	}
	void reset_all_buttons() override { note(probe_, "mouse reset"); }

private:
	Probe &probe_;
};

// The common machine, offering most of the interfaces a session may look for. Console switches and
// the tape deck are left to the derived classes, so that a family without them does not appear to
// have them.
class TestMachine : public MachineTypes::TimedMachine,
                    public MachineTypes::ScanProducer,
                    public MachineTypes::AudioProducer,
                    public MachineTypes::KeyboardMachine,
                    public MachineTypes::JoystickMachine,
                    public MachineTypes::MouseMachine,
                    public MachineTypes::MediaTarget,
                    public MachineTypes::SoftResettable,
                    public Activity::Source,
                    public Configurable::Device,
                    public Inputs::Keyboard::Delegate {
public:
	TestMachine(Probe &probe, const Analyser::Static::Target *target, const ROMMachine::ROMFetcher &fetcher)
	    : probe_(probe), crt_(LineLength, 1, Outputs::Display::VideoStandard::PAL50,
	                          Outputs::Display::InputDataType::RED8_GREEN8_BLUE8),
	      keyboard_(std::set<Inputs::Keyboard::Key>{}), speaker_(tone_), mouse_(probe) {
		// The settings are copied out and the lock dropped, because the ROM fetcher is outside
		// code and the lock is taken again further down.
		bool throws, needs_rom;
		size_t joysticks;
		{
			std::lock_guard lock(probe_.lock);
			throws = probe_.throw_in_constructor;
			needs_rom = probe_.needs_rom;
			joysticks = probe_.joystick_count;
		}
		// A constructor that throws gets no destructor call, and this happens before constructed
		// is counted, so the two counters still agree after a failed build.
		if(throws) throw std::runtime_error("the test machine was told to fail");
		if(needs_rom) {
			const ROM::Request request(ROM::Name::Spectrum48k);
			auto roms = fetcher(request);
			if(!request.validate(roms)) throw ROMMachine::Error::MissingROMs;
			std::lock_guard lock(probe_.lock);
			probe_.rom = roms[ROM::Name::Spectrum48k];
		}

		set_clock_rate(ClockRate);
		crt_.set_fixed_framing(crt_.get_rect_for_area(22, 276, 177, 768));
		// The tone is generated at one sample per AudioDivider cycles.
		speaker_.set_input_rate(float(ClockRate / AudioDivider));
		keyboard_.set_delegate(this);
		for(size_t c = 0; c < joysticks; ++c)
			joysticks_.push_back(std::make_unique<RecordingJoystick>(probe_, c));

		// Counted only here, once everything that can fail on request has succeeded.
		std::lock_guard lock(probe_.lock);
		++probe_.constructed;
		probe_.target_disks = target->media.disks.size();
		probe_.target_disk_list = target->media.disks;
		probe_.target_media = target->media;
		// A rebuilt machine replaces the fields of the one before it instead of adding to them.
		probe_.target_fields.clear();
		// A target without reflection leaves the map empty.
		if(const auto *const reflected = dynamic_cast<const Reflection::Struct *>(target)) {
			for(const auto &key : reflected->all_keys()) {
				const void *const field = reflected->get(key);
				// A bool has to be read through its own type, as it is smaller than an int32_t.
				// Enumerations are recognised by having listed values and are read as 32-bit
				// integers; fields of other types, such as strings, are left out.
				if(*reflected->type_of(key) == typeid(bool)) {
					probe_.target_fields[key] = *static_cast<const bool *>(field);
				} else if(*reflected->type_of(key) == typeid(int32_t) || !reflected->values_for(key).empty()) {
					probe_.target_fields[key] = *static_cast<const int32_t *>(field);
				}
			}
		}
		disks_ = target->media.disks.size();
	}

	// Virtual because the factory holds the derived machines as TestMachine pointers. The audio
	// queue is flushed before anything else, while the speaker and tone that its work uses still
	// exist.
	virtual ~TestMachine() {
		queue_.lock_flush();
		std::lock_guard lock(probe_.lock);
		++probe_.destroyed;
	}

	// MARK: - Time.
	void run_for_cycles(Cycles cycles) override {
		const auto count = cycles.as_integral();
		{
			// The lock covers only the counters and is released before sound, video and the
			// observer are served.
			std::lock_guard lock(probe_.lock);
			probe_.cycles += uint64_t(count);
			probe_.speed_multiplier = get_speed_multiplier();
		}
		// Cycles short of a whole sample are carried to the next call. Were the divider 64, 100
		// owed cycles would give one sample and leave 36. Dropping the remainder would slowly lose
		// sound against the machine's clock.
		audio_owed_ += count;
		speaker_.run_for(queue_, Cycles(audio_owed_ / AudioDivider));
		audio_owed_ %= AudioDivider;

		// Video carries its remainder in the same way, so a call may draw several lines or none.
		line_cycles_ += count;
		while(line_cycles_ >= LineLength) {
			line_cycles_ -= LineLength;
			output_line();
		}
		queue_.perform();
		// Without an observer the queued reports stay in the probe and are delivered once one is
		// set.
		if(!observer_) return;
		// Repeated on each call; a mounted disk counts as a running motor.
		observer_->set_drive_motor_status("Drive 1", disks_ > 0);
		std::vector<Probe::ActivityReport> reports;
		{
			std::lock_guard lock(probe_.lock);
			// Swapping empties the probe's list, so a report is delivered once, and the observer
			// is then called without the lock held.
			reports.swap(probe_.activity);
		}
		for(const auto &report : reports) {
			if(report.motor) {
				observer_->set_drive_motor_status(report.name, report.on);
			} else {
				observer_->set_led_status(report.name, report.on);
			}
		}
	}
	// As real machines do: the queue is woken, not waited for. The session itself waits for the
	// speaker, which is what puts a frame's samples in its ring before the frame call returns.
	void flush_output(int outputs) override {
		if(outputs & Audio) queue_.perform();
	}

	// MARK: - Video.
	void set_scan_target(Outputs::Display::ScanTarget *target) override { crt_.set_scan_target(target); }
	Outputs::Display::ScanStatus get_scan_status() override { return crt_.get_scan_status(); }

	// MARK: - Audio.
	Outputs::Speaker::Speaker *get_speaker() override { return &speaker_; }

	// MARK: - Input.
	Inputs::Keyboard &get_keyboard() override { return keyboard_; }
	bool keyboard_did_change_key(Inputs::Keyboard *, Inputs::Keyboard::Key key, bool is_pressed) override {
		note(probe_, "key " + std::to_string(int(key)) + " " + (is_pressed ? "1" : "0"));
		return true;
	}
	void reset_all_keys(Inputs::Keyboard *) override { note(probe_, "keys reset"); }
	const std::vector<std::unique_ptr<Inputs::Joystick>> &get_joysticks() override { return joysticks_; }
	Inputs::Mouse &get_mouse() override { return mouse_; }

	MachineTypes::NamedKeys named_keys() override {
		// The result is a copy made while the lock is held, so a test may change the probe's keys
		// afterwards.
		std::lock_guard lock(probe_.lock);
		return probe_.named_keys;
	}

	// MARK: - Media, resets, activity, options.
	bool insert_media(const Analyser::Static::Media &media) override {
		// Replaces the count instead of adding to it, so media without disks turns the motor
		// report off.
		disks_ = media.disks.size();
		std::lock_guard lock(probe_.lock);
		probe_.inserted.push_back(media);
		return true;
	}
	void eject_media(MediaSlot slot) override {
		std::lock_guard lock(probe_.lock);
		probe_.ejected.push_back(slot);
	}
	void soft_reset() override {
		std::lock_guard lock(probe_.lock);
		++probe_.soft_resets;
	}
	// The observer is not owned. Null is allowed and stops the reports.
	void set_activity_observer(Activity::Observer *observer) override { observer_ = observer; }

	std::unique_ptr<Reflection::Struct> get_options() override {
		// Hands out a copy; changes to it have no effect until they come back through set_options.
		auto options = std::make_unique<TestOptions>();
		*options = options_;
		return options;
	}
	void set_options(const std::unique_ptr<Reflection::Struct> &options) override {
		// The cast is unchecked, so the structure passed in must be a TestOptions, such as one
		// from get_options.
		options_ = static_cast<const TestOptions &>(*options);
		std::lock_guard lock(probe_.lock);
		++probe_.set_options_calls;
		probe_.options_set["display"] = int(options_.output);
		probe_.options_set["accelerate_media_loading"] = options_.quick_load;
		probe_.options_set["shorten_machine_startup"] = options_.quick_boot;
	}

protected:
	Probe &probe_;

private:
	void output_line() {
		// Takes the current line number and moves on, wrapping at LinesPerField so that lines run
		// from 0 to LinesPerField - 1.
		const int line = line_++;
		if(line_ == LinesPerField) line_ = 0;
		// Three lines of vertical sync, each made of two long pulses with a gap of 37 cycles. The
		// halves add up to a full line only if LineLength is even.
		if(line < 3) {
			crt_.output_sync(LineLength / 2 - 37);
			crt_.output_blank(37);
			crt_.output_sync(LineLength / 2 - 37);
			crt_.output_blank(37);
			return;
		}
		crt_.output_sync(75);
		crt_.output_blank(102);
		if(line >= 20 && line < 300) {
			// The CRT may have no buffer to give. The 768 cycles are still output below, so the
			// line keeps its length either way.
			if(uint8_t *const data = crt_.begin_data(64 * 4, 4)) {
				// 64 pixels across 768 cycles are 12 cycles each. The first 32 are red and the
				// rest blue, with the fourth byte of each pixel unused.
				for(int c = 0; c < 64; ++c) {
					data[c * 4 + 0] = c < 32 ? 255 : 0;
					data[c * 4 + 1] = 0;
					data[c * 4 + 2] = c < 32 ? 0 : 255;
					data[c * 4 + 3] = 0;
				}
			}
			crt_.output_data(768, 64);
		} else {
			crt_.output_blank(768);
		}
		// Fills the line up to LineLength. Sync, border and picture take 945 cycles, so LineLength
		// must not be smaller than that.
		crt_.output_blank(LineLength - 75 - 102 - 768);
	}

	Outputs::CRT::CRT crt_;
	Inputs::Keyboard keyboard_;
	// Declared before the speaker, which is constructed from it and pulls samples from it.
	Tone tone_;
	Outputs::Speaker::PullLowpass<Tone> speaker_;
	RecordingMouse mouse_;
	std::vector<std::unique_ptr<Inputs::Joystick>> joysticks_;
	Activity::Observer *observer_ = nullptr;
	TestOptions options_;
	size_t disks_ = 0;
	int line_ = 0;
	Cycles::IntType line_cycles_ = 0;
	Cycles::IntType audio_owed_ = 0;
	Outputs::Speaker::PullLowpass<Tone>::Queue queue_; // last: it stops before the speaker goes
};

// The test machine of a family whose consoles have front-panel switches.
class ConsoleTestMachine final : public TestMachine, public MachineTypes::ConsoleSwitches {
public:
	using TestMachine::TestMachine;
	void set_switch_is_enabled(Switch input, bool enabled) override {
		note(probe_, "switch " + std::to_string(int(input)) + " " + (enabled ? "1" : "0"));
	}
};

// The test machine of a family with a cassette deck that the user starts and stops.
class TapeTestMachine final : public TestMachine, public MachineTypes::TapeDeck {
public:
	using TestMachine::TestMachine;
	void set_tape_is_playing(bool playing) override {
		// The state is kept as well as noted, so get_tape_is_playing answers with the last
		// request.
		tape_playing_ = playing;
		note(probe_, std::string("tape ") + (playing ? "1" : "0"));
	}
	bool get_tape_is_playing() override { return tape_playing_; }

private:
	bool tape_playing_ = false;
};

} // namespace

// Each family gets the controls its real machines have: the 2600 its switches, the Sinclair machines
// their tape deck, every other family neither.
Installation::Installation(Analyser::Machine family, Probe &probe)
    : scoped_(family,
              [&probe, family](const Analyser::Static::Target *target,
                               const ROMMachine::ROMFetcher &fetcher) -> std::unique_ptr<Machine::DynamicMachine> {
	              // The factory holds the probe by reference, so the probe must outlive the
	              // installation and the machines made by it.
	              std::unique_ptr<TestMachine> machine;
	              switch(family) {
	              case Analyser::Machine::Atari2600:
		              machine = std::make_unique<ConsoleTestMachine>(probe, target, fetcher);
		              break;
	              case Analyser::Machine::ZXSpectrum:
	              case Analyser::Machine::ZX8081:
		              machine = std::make_unique<TapeTestMachine>(probe, target, fetcher);
		              break;
	              default:
		              machine = std::make_unique<TestMachine>(probe, target, fetcher);
		              break;
	              }
	              return std::make_unique<Machine::TypedDynamicMachine<TestMachine>>(std::move(machine));
              }) {}

namespace {

// A tape that is at its end from the start. It still answers a request for a pulse with a
// zero-level one, and has no position to reset.
class Silence final : public Storage::Tape::FormatSerialiser {
public:
	Storage::Tape::Tape::Pulse get_next_pulse() override { return {Storage::Tape::Tape::Pulse::Zero, {1, 1}}; }
	void reset() override {}
	bool is_at_end() const override { return true; }
};

} // namespace

std::unique_ptr<Storage::Tape::FormatSerialiser> SilentTape::format_serialiser() { return std::make_unique<Silence>(); }

DiskReader::DiskReader() {
	// The callback captures this object, which must therefore stay in place until its destructor
	// has put the previous reader back.
	previous_ = vy_brm::Testing::install_media_reader([this](const std::string &path) {
		Analyser::Static::Media media;
		std::error_code error;
		// A missing file yields empty media. The error_code overload reports a failed lookup as
		// false instead of throwing.
		if(!std::filesystem::exists(path, error)) return media;
		const std::string extension = std::filesystem::path(path).extension().string();
		// Extensions are compared with their case, so "game.TAP" would fall through and become a
		// disk.
		if(extension == ".tap") {
			media.tapes.push_back(std::make_shared<SilentTape>());
			return media;
		}
		if(extension == ".col" || extension == ".rom") {
			// One blank segment of 8 KB, from address 0 up to 0x2000.
			media.cartridges.push_back(std::make_shared<Storage::Cartridge::Cartridge>(
			    std::vector{Storage::Cartridge::Cartridge::Segment(0, 0x2000, std::vector<uint8_t>(0x2000))}));
			return media;
		}
		// Whatever is neither tape nor cartridge becomes a disk. Each read makes a new one, and
		// the shared pointer kept here lets a test examine it after the session has let go.
		auto disk = std::make_shared<CountingDisk>(path);
		{
			std::lock_guard lock(lock_);
			made_[path].push_back(disk);
		}
		media.disks.push_back(disk);
		return media;
	});
}

DiskReader::~DiskReader() { vy_brm::Testing::install_media_reader(std::move(previous_)); }

std::vector<std::shared_ptr<CountingDisk>> DiskReader::disks_for(const std::string &path) {
	std::lock_guard lock(lock_);
	// Returns a copy in the order the disks were made. The path must be spelled as it was when
	// read; an unknown one gives an empty list.
	return made_[path];
}

} // namespace SessionTest
