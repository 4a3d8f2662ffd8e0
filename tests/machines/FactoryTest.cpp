#include "machines/MachineForTarget.hpp"

#include "analyser/static/electron/Target.hpp"
#include "inputs/Mouse.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

// A family interface and machine of the tests' own, standing in for a real family.
class FamilyMachine {
public:
	virtual ~FamilyMachine() = default;
};

class TestMachine : public FamilyMachine,
                    public MachineTypes::TimedMachine,
                    public MachineTypes::MouseMachine,
                    public MachineTypes::SoftResettable,
                    public Configurable::Device {
public:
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

struct Harness {
	int alive = 0;
	int calls = 0;
	const ROMMachine::ROMFetcher *passed_fetcher = nullptr;
	Outcome outcome = Outcome::Build;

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
				    throw ROMMachine::Error(3);
			    case Outcome::Throw:
				    throw std::runtime_error("unreadable disk");
			    }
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

		Machine::Error error = Machine::Error(-1);
		const Analyser::Static::Acorn::ElectronTarget target;
		auto machine = Machine::create_for_target(&target, harness.fetcher, &error);
		EXPECT_EQ(error, c.error);
		EXPECT_EQ(machine != nullptr, c.has_machine);
		EXPECT_EQ(harness.calls, 1);
		EXPECT_EQ(harness.passed_fetcher, &harness.fetcher);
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
	EXPECT_EQ(error, Machine::Error::None);
}

TEST(MachineFactory, UnknownAndUnbuiltFamiliesAreUnsupported) {
	Harness harness;
	for(const int32_t value : {-1, 22, int32_t(Analyser::Machine::ZXSpectrum), int32_t(Analyser::Machine::Electron)}) {
		SCOPED_TRACE(value);
		Analyser::Static::Target target(static_cast<Analyser::Machine>(value));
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
	auto handle = Machine::create_for_target(&target, harness.fetcher, nullptr);
	ASSERT_NE(handle, nullptr);

	auto *const typed = dynamic_cast<Machine::TypedDynamicMachine<FamilyMachine> *>(handle.get());
	ASSERT_NE(typed, nullptr);
	auto *const machine = dynamic_cast<TestMachine *>(typed->machine.get());
	ASSERT_NE(machine, nullptr);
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
		Machine::Testing::ScopedConstructor family(Analyser::Machine::Electron, harness.constructor());
		EXPECT_NE(Machine::create_for_target(&target, harness.fetcher, &error), nullptr);
	}
	EXPECT_EQ(Machine::create_for_target(&target, harness.fetcher, &error), nullptr);
	EXPECT_EQ(error, Machine::Error::UnsupportedMachine);
}
