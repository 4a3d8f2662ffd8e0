#pragma once

#include "activity/Source.hpp"
#include "configurable/Configurable.hpp"
#include "machines/ConsoleSwitches.hpp"
#include "machines/MachineTypes.hpp"
#include "machines/TapeDeck.hpp"

#include <memory>

namespace Machine {

// The one handle through which a machine is reached without knowing its family: it owns the machine
// and hands it out viewed as each interface, or null where the machine lacks that interface. Callers
// test every answer.
class DynamicMachine {
public:
	virtual ~DynamicMachine() = default;

	virtual Activity::Source *activity_source() = 0;
	virtual Configurable::Device *configurable_device() = 0;
	virtual MachineTypes::TimedMachine *timed_machine() = 0;
	virtual MachineTypes::ScanProducer *scan_producer() = 0;
	virtual MachineTypes::AudioProducer *audio_producer() = 0;
	virtual MachineTypes::JoystickMachine *joystick_machine() = 0;
	virtual MachineTypes::KeyboardMachine *keyboard_machine() = 0;
	virtual MachineTypes::MouseMachine *mouse_machine() = 0;
	virtual MachineTypes::MediaTarget *media_target() = 0;
	virtual MachineTypes::MediaChangeObserver *media_change_observer() = 0;
	virtual MachineTypes::SoftResettable *soft_resettable() = 0;
	virtual MachineTypes::HardResettable *hard_resettable() = 0;

	// The machine as its family's interface (the M of the TypedDynamicMachine that the factory made for
	// the target's family); null when empty. The session never needs it: everything it does to a
	// machine goes through the interfaces here.
	virtual void *raw_pointer() = 0;

	virtual MachineTypes::TapeDeck *tape_deck() = 0;
	virtual MachineTypes::ConsoleSwitches *console_switches() = 0;
};

// The handle for a family whose interface class is M. Every accessor casts the owned machine afresh,
// so the answers follow the concrete machine class, not M.
template <typename M> class TypedDynamicMachine final : public DynamicMachine {
public:
	explicit TypedDynamicMachine(std::unique_ptr<M> owned) : machine(std::move(owned)) {}

	Activity::Source *activity_source() override { return get<Activity::Source>(); }
	Configurable::Device *configurable_device() override { return get<Configurable::Device>(); }
	MachineTypes::TimedMachine *timed_machine() override { return get<MachineTypes::TimedMachine>(); }
	MachineTypes::ScanProducer *scan_producer() override { return get<MachineTypes::ScanProducer>(); }
	MachineTypes::AudioProducer *audio_producer() override { return get<MachineTypes::AudioProducer>(); }
	MachineTypes::JoystickMachine *joystick_machine() override { return get<MachineTypes::JoystickMachine>(); }
	MachineTypes::KeyboardMachine *keyboard_machine() override { return get<MachineTypes::KeyboardMachine>(); }
	MachineTypes::MouseMachine *mouse_machine() override { return get<MachineTypes::MouseMachine>(); }
	MachineTypes::MediaTarget *media_target() override { return get<MachineTypes::MediaTarget>(); }
	MachineTypes::MediaChangeObserver *media_change_observer() override {
		return get<MachineTypes::MediaChangeObserver>();
	}
	MachineTypes::SoftResettable *soft_resettable() override { return get<MachineTypes::SoftResettable>(); }
	MachineTypes::HardResettable *hard_resettable() override { return get<MachineTypes::HardResettable>(); }

	void *raw_pointer() override { return machine.get(); }

	MachineTypes::TapeDeck *tape_deck() override { return get<MachineTypes::TapeDeck>(); }
	MachineTypes::ConsoleSwitches *console_switches() override { return get<MachineTypes::ConsoleSwitches>(); }

	std::unique_ptr<M> machine;

private:
	template <typename Interface> Interface *get() { return dynamic_cast<Interface *>(machine.get()); }
};

} // namespace Machine
