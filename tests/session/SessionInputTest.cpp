/*
 * Sends one input record to a started session and checks what the test machine received. Each row
 * of the table gets its own Probe and Session, so no row sees another's events. Input goes in
 * through the core's send_input and comes back out as the text lines that the machine logs in the
 * Probe.
 */
#include "SessionFixture.hpp"

#include "machines/mastersystem/MasterSystem.hpp"
#include "machines/plus4/Plus4.hpp"

#include <algorithm>
#include <utility>

using namespace SessionTest;

namespace {

// Empties the list as it reads it, under the probe's lock, so the next call returns only what was
// logged since.
std::vector<std::string> take(Probe &probe) {
	std::lock_guard lock(probe.lock);
	return std::exchange(probe.events, {});
}

void send(Session &session, uint32_t kind, int code, int pressed = 1) {
	vy_brm::CoreInputRecord record{};
	record.kind = kind;
	record.code = code;
	record.pressed = pressed;
	session.core.send_input(session.handle, &record);
}

constexpr uint32_t KeyCode = 2;
constexpr uint32_t Joystick = 7;

} // namespace

// The keys that hosts name by purpose, and the front-panel button, are whatever the machine's keyboard
// says they are; controls that a machine lacks do nothing.
TEST(SessionInput, NamedKeysAndConsoleControlsAreTheMachinesOwn) {
	TemporaryDirectory directory;
	const std::string cartridge = directory.write("game.a26", std::vector<uint8_t>(4096, 0xea)).string();
	std::vector<uint8_t> sega(8192, 0x00);
	// The mark fills 0x1ff0 to 0x1ff7, in the last 16 bytes of the 8192-byte image, where a Sega
	// cartridge of that size carries its header.
	std::copy_n("TMR SEGA", 8, sega.begin() + 0x1ff0);
	const std::string sega_cartridge = directory.write("game.sms", sega).string();

	struct Case {
		const char *core;
		MachineTypes::NamedKeys named_keys;
		uint32_t kind;
		int code;
		std::vector<std::string> events;
	};
	// The same code gives different keys as the named keys differ: 336 is key 106 with the default
	// set but key 4 with the Plus4's own. An empty event list means that the control must do
	// nothing.
	const std::vector<Case> cases = {
	    {"brm_zxspectrum", {}, KeyCode, 336, {"key 106 1"}},
	    {"brm_zxspectrum", {}, KeyCode, 341, {"key 12 1"}},
	    {"brm_zxspectrum", {}, KeyCode, 345, {"key 56 1"}},
	    {"brm_plus4", Commodore::Plus4::Machine::named_keys, KeyCode, 336, {"key 4 1"}},
	    {"brm_plus4", Commodore::Plus4::Machine::named_keys, KeyCode, 343, {"key 12 1"}},
	    {"brm_sms", Sega::MasterSystem::Machine::named_keys, Joystick, 8, {"key 57 1"}},
	    {"brm_colecovision", {}, Joystick, 8, {"joy 0 fire0 1"}},
	    {"brm_colecovision", {}, Joystick, 9, {}},
	    {"brm_colecovision", {}, KeyCode, 288, {}},
	    {"brm_colecovision", {}, KeyCode, 320, {}},
	    {"brm_atari2600", {}, Joystick, 8, {"switch 0 1"}},
	    {"brm_atari2600", {}, Joystick, 9, {"switch 1 1"}},
	};
	for(const auto &test : cases) {
		Probe probe;
		// Set before the session is created, so that the machine it builds finds these keys in
		// place.
		probe.named_keys = test.named_keys;
		// The consoles that run nothing without a cartridge get one.
		const std::string core = test.core;
		const std::string inserted = core == "brm_atari2600" ? cartridge : core == "brm_sms" ? sega_cartridge : "";
		Session session(test.core, probe, {.media_json = inserted.empty() ? "" : R"({"cart0":")" + inserted + R"("})"});
		ASSERT_EQ(session.core.start(session.handle), 0) << test.core;
		// Throws away whatever the machine logged while starting, leaving only the effect of the
		// one record sent next.
		take(probe);
		send(session, test.kind, test.code);
		EXPECT_EQ(take(probe), test.events) << test.core << " " << test.kind << " " << test.code;
	}
}
