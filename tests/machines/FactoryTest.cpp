/*
 * Checks how a machine is made from a target and what its handle then offers. ScopedConstructor
 * puts a family constructor of the test's own in place for one scope, create_for_target calls it,
 * and the tests read back the error code, the handle and the counters the constructor left behind.
 * A Harness supplies the small TestMachine for most cases, while StandInSpectrum goes through a
 * real family interface and is run, configured and cast as a caller would. Whatever a constructor
 * refers to is declared before the ScopedConstructor, so that it is destroyed after it.
 */
#include "machines/MachineForTarget.hpp"

#include "analyser/static/electron/Target.hpp"
#include "analyser/static/zxspectrum/Target.hpp"
#include "inputs/Mouse.hpp"
#include "machines/zxspectrum/ZXSpectrum.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

// A family interface and machine of the tests' own, standing in for a real family.
class FamilyMachine {
public:
	// Machines are held and destroyed through pointers to this type, so the destructor has to be
	// virtual for TestMachine's own to run and lower the count. It also makes the type
	// polymorphic, which the dynamic_cast to TestMachine needs.
	virtual ~FamilyMachine() = default;
};

// Inherits just some of the interfaces a handle can be asked for, so the rest must come back null.
// Each base is a separate subobject, possibly at its own address, which is why the tests compare
// against a static_cast to the exact interface.
class TestMachine : public FamilyMachine,
                    public MachineTypes::TimedMachine,
                    public MachineTypes::MouseMachine,
                    public MachineTypes::SoftResettable,
                    public Configurable::Device {
public:
	// The counter belongs to the Harness and is held by reference, so the Harness must outlive
	// each machine it builds.
	explicit TestMachine(int &alive) : alive_(alive) { ++alive_; }
	~TestMachine() override { --alive_; }

	void run_for_cycles(Cycles) override {}
	Inputs::Mouse &get_mouse() override { return mouse_; }
	void soft_reset() override {}
	void set_options(const std::unique_ptr<Reflection::Struct> &) override {}
	std::unique_ptr<Reflection::Struct> get_options() override { return nullptr; }

private:
	class StillMouse : public Inputs::Mouse {
	public:
		void move(int, int) override {}
		int get_number_of_buttons() const override { return 1; }
		void set_button_pressed(int, bool) override {}
		void reset_all_buttons() override {}
	} mouse_;
	int &alive_;
};

// What the test family's factory does on its next call.
enum class Outcome { Build, Nothing, MissingROMs, OtherROMError, Throw };

// The lambda made by constructor() captures this, so a Harness must stay where it is for as long
// as that constructor is installed.
struct Harness {
	int alive = 0;
	int calls = 0;
	// Kept for comparing addresses, to show that the same fetcher object arrived and not a copy.
	const ROMMachine::ROMFetcher *passed_fetcher = nullptr;
	Outcome outcome = Outcome::Build;

	// The outcome is read when the lambda is called, not when it is made. The count and the
	// fetcher are recorded before the switch, so calls that throw or return null are recorded too.
	Machine::Constructor constructor() {
		return Machine::constructor_for<FamilyMachine>(
		    [this](const Analyser::Static::Target *,
		           const ROMMachine::ROMFetcher &fetcher) -> std::unique_ptr<FamilyMachine> {
			    ++calls;
			    passed_fetcher = &fetcher;
			    switch(outcome) {
			    case Outcome::Build:
				    return std::make_unique<TestMachine>(alive);
			    case Outcome::Nothing:
				    return nullptr;
			    case Outcome::MissingROMs:
				    throw ROMMachine::Error::MissingROMs;
			    case Outcome::OtherROMError:
				    // A ROM error other than MissingROMs, which the table below expects to come
				    // out as the general ROMError.
				    throw ROMMachine::Error(3);
			    case Outcome::Throw:
				    throw std::runtime_error("unreadable disk");
			    }
			    // Reached only if outcome holds something other than the named values; it gives
			    // the lambda a return on that path too.
			    return nullptr;
		    });
	}

	// The factory hands the caller's fetcher on untouched.
	const ROMMachine::ROMFetcher fetcher = [](const ROM::Request &) { return ROM::Map(); };
};

} // namespace

TEST(MachineFactory, TurnsEachOutcomeIntoItsCode) {
	const struct {
		const char *name;
		Outcome outcome;
		Machine::Error error;
		bool has_machine;
	} cases[] = {
	    {"built", Outcome::Build, Machine::Error::None, true},
	    {"missing ROMs", Outcome::MissingROMs, Machine::Error::MissingROMs, false},
	    {"another ROM error", Outcome::OtherROMError, Machine::Error::ROMError, false},
	    {"no machine made", Outcome::Nothing, Machine::Error::ROMError, false},
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Harness harness;
		harness.outcome = c.outcome;
		Machine::Testing::ScopedConstructor family(Analyser::Machine::Electron, harness.constructor());

		// Starting from -1 instead of None means the "built" row also shows that success writes
		// the code.
		Machine::Error error = Machine::Error(-1);
		const Analyser::Static::Acorn::ElectronTarget target;
		auto machine = Machine::create_for_target(&target, harness.fetcher, &error);
		EXPECT_EQ(error, c.error);
		EXPECT_EQ(machine != nullptr, c.has_machine);
		EXPECT_EQ(harness.calls, 1);
		EXPECT_EQ(harness.passed_fetcher, &harness.fetcher);
		// A built machine lives exactly as long as its handle: the count is 1 here and 0 after the
		// reset. In the failing rows it never leaves 0, and resetting a null handle does nothing.
		EXPECT_EQ(harness.alive, c.has_machine ? 1 : 0);
		machine.reset();
		EXPECT_EQ(harness.alive, 0);
	}
}

TEST(MachineFactory, OtherExceptionsPassThroughWithNoCode) {
	Harness harness;
	harness.outcome = Outcome::Throw;
	Machine::Testing::ScopedConstructor family(Analyser::Machine::Electron, harness.constructor());

	Machine::Error error = Machine::Error(-1);
	const Analyser::Static::Acorn::ElectronTarget target;
	EXPECT_THROW(Machine::create_for_target(&target, harness.fetcher, &error), std::runtime_error);
	// The code went from -1 to None although the call threw, so None by itself does not prove that
	// a machine was made; the caller has to handle the exception as well.
	EXPECT_EQ(error, Machine::Error::None);
}

TEST(MachineFactory, UnknownAndUnbuiltFamiliesAreUnsupported) {
	Harness harness;
	for(const int32_t value : {-1, 22}) {
		SCOPED_TRACE(value);
		Analyser::Static::Target target(static_cast<Analyser::Machine>(value));
		// Starts at None, the opposite of what is expected, so the call itself must write
		// UnsupportedMachine.
		Machine::Error error = Machine::Error::None;
		EXPECT_EQ(Machine::create_for_target(&target, harness.fetcher, &error), nullptr);
		EXPECT_EQ(error, Machine::Error::UnsupportedMachine);
	}
	EXPECT_EQ(harness.calls, 0);

	// Installing outside the families does nothing.
	EXPECT_FALSE(Machine::Testing::install_constructor(static_cast<Analyser::Machine>(22), harness.constructor()));
	Analyser::Static::Target beyond(static_cast<Analyser::Machine>(22));
	Machine::Error error = Machine::Error::None;
	EXPECT_EQ(Machine::create_for_target(&beyond, harness.fetcher, &error), nullptr);
	EXPECT_EQ(error, Machine::Error::UnsupportedMachine);
}

TEST(MachineFactory, TheHandleAnswersWithTheConcreteMachinesInterfaces) {
	Harness harness;
	Machine::Testing::ScopedConstructor family(Analyser::Machine::Electron, harness.constructor());

	const Analyser::Static::Acorn::ElectronTarget target;
	// Passing null for the error shows that a caller may leave the code out.
	auto handle = Machine::create_for_target(&target, harness.fetcher, nullptr);
	ASSERT_NE(handle, nullptr);

	// The handle's own type does not name the family, so reaching the owned machine takes a cast
	// to the wrapper for that exact family. The assertions stop the test before a null result is
	// dereferenced.
	auto *const typed = dynamic_cast<Machine::TypedDynamicMachine<FamilyMachine> *>(handle.get());
	ASSERT_NE(typed, nullptr);
	auto *const machine = dynamic_cast<TestMachine *>(typed->machine.get());
	ASSERT_NE(machine, nullptr);
	// The raw pointer is the address of the family interface, not of the concrete class. Code that
	// uses it must cast to the family type first and only then further down.
	EXPECT_EQ(handle->raw_pointer(), static_cast<FamilyMachine *>(machine));

	EXPECT_EQ(handle->timed_machine(), static_cast<MachineTypes::TimedMachine *>(machine));
	EXPECT_EQ(handle->mouse_machine(), static_cast<MachineTypes::MouseMachine *>(machine));
	EXPECT_EQ(handle->keyboard_machine(), nullptr);
	EXPECT_EQ(handle->soft_resettable(), static_cast<MachineTypes::SoftResettable *>(machine));
	EXPECT_EQ(handle->configurable_device(), static_cast<Configurable::Device *>(machine));
	EXPECT_EQ(handle->activity_source(), nullptr);
	EXPECT_EQ(handle->scan_producer(), nullptr);
	EXPECT_EQ(handle->audio_producer(), nullptr);
	EXPECT_EQ(handle->joystick_machine(), nullptr);
	EXPECT_EQ(handle->media_target(), nullptr);
	EXPECT_EQ(handle->media_change_observer(), nullptr);
	EXPECT_EQ(handle->hard_resettable(), nullptr);

	// An emptied handle answers null everywhere.
	typed->machine.reset();
	EXPECT_EQ(handle->raw_pointer(), nullptr);
	EXPECT_EQ(handle->timed_machine(), nullptr);
	EXPECT_EQ(harness.alive, 0);
}

TEST(MachineFactory, RemovingATestFamilyRestoresTheBuiltInAnswer) {
	Harness harness;
	const Analyser::Static::Acorn::ElectronTarget target;
	Machine::Error error;
	{
		// The inner block limits the installation: when family is destroyed at its end, the
		// Electron's own constructor answers again. The machine made inside is a temporary, gone
		// by the end of its statement.
		Machine::Testing::ScopedConstructor family(Analyser::Machine::Electron, harness.constructor());
		EXPECT_NE(Machine::create_for_target(&target, harness.fetcher, &error), nullptr);
	}
	// The Electron itself then asks for its ROMs, which the harness does not have.
	EXPECT_EQ(Machine::create_for_target(&target, harness.fetcher, &error), nullptr);
	// The harness is still set to Build, so this code can only have come from the Electron's own
	// factory, given an empty ROM map.
	EXPECT_EQ(error, Machine::Error::MissingROMs);
}

namespace {

// A stand-in for the Spectrum behind its real family interface, driven below as the session drives
// a machine: through the handle's interfaces, its options record and the family's own calls.
class StandInSpectrum : public Sinclair::ZXSpectrum::Machine,
                        public MachineTypes::TimedMachine,
                        public MachineTypes::ScanProducer,
                        public Configurable::Device {
public:
	// Copies the model out and keeps no reference to the target, which the test destroys straight
	// after creation.
	explicit StandInSpectrum(const Analyser::Static::ZXSpectrum::Target &target) : model(target.model) {
		// The rate by which run_for turns seconds into the cycles that run_for_cycles receives.
		set_clock_rate(3'500'000.0);
	}

	void run_for_cycles(Cycles cycles) override { cycles_run += cycles.as_integral(); }
	void set_scan_target(Outputs::Display::ScanTarget *) override {}
	Outputs::Display::ScanStatus get_scan_status() override { return {}; }
	void set_display_type(Outputs::Display::DisplayType type) override { display = type; }
	Outputs::Display::DisplayType get_display_type() const override { return display; }
	void set_tape_is_playing(bool is_playing) override { tape_playing = is_playing; }
	bool get_tape_is_playing() override { return tape_playing; }

	// Builds a fresh record from the current fields, so changing it does nothing to the machine
	// until it is given to set_options. Fields left alone on the way keep their present values.
	std::unique_ptr<Reflection::Struct> get_options() override {
		auto options = std::make_unique<Options>();
		options->output = Configurable::to_display(display);
		options->automatic_tape_motor_control = tape_motor_control;
		options->quick_load = quick_load;
		return options;
	}
	// The record must not be null and must be this family's Options: the cast is to a reference,
	// so another type throws std::bad_cast instead of being ignored.
	void set_options(const std::unique_ptr<Reflection::Struct> &record) override {
		const auto &options = dynamic_cast<const Options &>(*record);
		set_display_type(Configurable::to_display_type(options.output));
		tape_motor_control = options.automatic_tape_motor_control;
		quick_load = options.quick_load;
	}

	Analyser::Static::ZXSpectrum::Target::Model model;
	int64_t cycles_run = 0;
	Outputs::Display::DisplayType display = Outputs::Display::DisplayType::RGB;
	bool tape_playing = false;
	bool tape_motor_control = false;
	bool quick_load = false;
};

} // namespace

TEST(MachineFactory, ATestFamilyIsDrivenThroughItsHandle) {
	using Spectrum = Sinclair::ZXSpectrum::Machine;
	using Target = Analyser::Static::ZXSpectrum::Target;
	Machine::Testing::ScopedConstructor family(
	    Analyser::Machine::ZXSpectrum,
	    Machine::constructor_for<Spectrum>(
	        [](const Analyser::Static::Target *target, const ROMMachine::ROMFetcher &) -> std::unique_ptr<Spectrum> {
		        const auto *spectrum = dynamic_cast<const Target *>(target);
		        // A target of another family or a model past Plus3 yields null, which
		        // create_for_target reports as ROMError. The comparison is made on integers
		        // because a cast can put a value outside the enumeration into the model.
		        if(!spectrum || int(spectrum->model) > int(Target::Model::Plus3)) return nullptr;
		        return std::make_unique<StandInSpectrum>(*spectrum);
	        }));

	const ROMMachine::ROMFetcher fetcher = [](const ROM::Request &) { return ROM::Map(); };
	Machine::Error error;
	std::unique_ptr<Machine::DynamicMachine> handle;
	{
		// The machine copies what it needs; the target may go at once.
		auto target = std::make_unique<Target>();
		target->model = Target::Model::FortyEightK;
		handle = Machine::create_for_target(target.get(), fetcher, &error);
	}
	ASSERT_NE(handle, nullptr);
	EXPECT_EQ(error, Machine::Error::None);
	// The cast goes through Spectrum because that is the type the raw pointer was made from; going
	// straight to StandInSpectrum could give a wrong address.
	auto &machine = *static_cast<StandInSpectrum *>(static_cast<Spectrum *>(handle->raw_pointer()));
	EXPECT_EQ(machine.model, Target::Model::FortyEightK);

	// Frames at double speed.
	handle->timed_machine()->set_speed_multiplier(2.0);
	// Each frame is 1/50 s, or 70,000 cycles at 3.5 MHz, doubled to 140,000 by the multiplier;
	// fifty of them make 7,000,000. The tolerance of one cycle allows for a fraction lost in
	// floating-point time.
	for(int frame = 0; frame < 50; ++frame)
		handle->timed_machine()->run_for(1.0 / 50.0);
	EXPECT_NEAR(double(machine.cycles_run), 7'000'000.0, 1.0);

	// Options by key, as the session sets them from its strings.
	auto options = handle->configurable_device()->get_options();
	EXPECT_TRUE(Reflection::set(*options, "display", 2));
	EXPECT_TRUE(Reflection::set(*options, "automatic_tape_motor_control", true));
	// A setting the record does not accept is answered with false, not an exception, and
	// quick_load is still false once the record has been applied.
	EXPECT_FALSE(Reflection::set(*options, "accelerate_media_loading", 1));
	handle->configurable_device()->set_options(options);
	EXPECT_EQ(handle->scan_producer()->get_display_type(), Outputs::Display::DisplayType::CompositeColour);
	EXPECT_TRUE(machine.tape_motor_control);
	EXPECT_FALSE(machine.quick_load);

	// The family's own calls, through the raw pointer.
	static_cast<Spectrum *>(handle->raw_pointer())->set_tape_is_playing(true);
	EXPECT_TRUE(machine.tape_playing);

	// A model outside the enumeration makes no machine, reported as a failed build.
	Target beyond;
	// The target is of the right type, so it is the model check in the constructor above that
	// turns it away: 6 lies past Plus3.
	beyond.model = Target::Model(6);
	EXPECT_EQ(Machine::create_for_target(&beyond, fetcher, &error), nullptr);
	EXPECT_EQ(error, Machine::Error::ROMError);
}
