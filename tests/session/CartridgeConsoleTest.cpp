// A console that runs its cartridge or nothing, started without one, as a host starts it: the session
// says that no cartridge is in rather than run a blank screen, and a console that has something of its
// own to run (its BIOS) runs that.

#include "TemporaryDirectory.hpp"

#include "plugin/CoreCatalogue.hpp"
#include "plugin/HostInterface.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace {

// A Master System program that does nothing but wait, with the header that names it.
std::vector<uint8_t> idle_master_system_cartridge() {
	std::vector<uint8_t> image(32768, 0x00);
	const uint8_t program[] = {0xf3, 0x76, 0x18, 0xfd}; // di; halt; jr -3
	std::copy(std::begin(program), std::end(program), image.begin());
	const char signature[] = "TMR SEGA";
	std::copy(signature, signature + 8, image.begin() + 0x7ff0);
	return image;
}

} // namespace

TEST(CartridgeConsoles, WithoutACartridgeTheySaySoUnlessTheyHaveTheirOwnToRun) {
	TemporaryDirectory folder;
	std::filesystem::create_directories(folder / "no-roms");
	// A stand-in for the export Master System BIOS, found by its file name.
	std::vector<uint8_t> bios(8192);
	for(size_t c = 0; c < bios.size(); ++c)
		bios[c] = uint8_t(c * 7 + 1);
	folder.write("western-bios/bios.sms", bios);

	struct Case {
		const char *core, *options, *system;
		const char *error; // null: the console starts
	};
	const Case cases[] = {
	    {"brm_atari2600", "", "no-roms", "No Atari 2600 cartridge mounted."},
	    {"brm_sms", "", "no-roms", "No Sega Master System cartridge mounted."},
	    {"brm_sms", "", "western-bios", nullptr},
	    // The SG-1000 has no BIOS; a Japanese Master System has a BIOS of its own, which is not there.
	    {"brm_sms", R"({"model":"SG1000"})", "western-bios", "No Sega Master System cartridge mounted."},
	    {"brm_sms", R"({"region":"Japan"})", "western-bios", "No Sega Master System cartridge mounted."},
	    // The ColecoVision always runs its BIOS, which shows its own screen for an empty slot.
	    {"brm_colecovision", "", "no-roms", "Missing required ROM file(s) for ColecoVision: coleco.rom"},
	};

	// Every core whose every bay is a cartridge slot is here.
	std::set<std::string> consoles;
	for(const auto &descriptor : vy_brm::catalogue()) {
		const auto bays = std::span(descriptor.bays, descriptor.bay_count);
		if(!bays.empty() && std::all_of(bays.begin(), bays.end(), [](const vy_brm::MediaBayInfo &bay) {
			   return bay.kind == vy_brm::MediaBayKind::Cartridge;
		   })) {
			consoles.insert(descriptor.id);
		}
	}
	std::set<std::string> tested;
	for(const auto &test : cases)
		tested.insert(test.core);
	EXPECT_EQ(consoles, tested);

	const auto cartridge = folder.write("idle.sms", idle_master_system_cartridge());
	for(const auto &test : cases) {
		SCOPED_TRACE(std::string(test.core) + " " + test.options + " " + test.system);
		const std::string system = (folder / test.system).string();
		vy_brm::CreateParams params{};
		params.size = sizeof(params);
		params.system_dir = system.c_str();
		params.options_json = test.options;
		const auto &core = *vy_brm_emulator_core(test.core);
		const auto session = core.create_session(&params, nullptr);
		ASSERT_NE(session, nullptr);
		if(!test.error) {
			EXPECT_EQ(core.start(session), 0) << core.last_error(session);
			EXPECT_EQ(core.step_frame(session), 0);
		} else {
			EXPECT_EQ(core.start(session), -1);
			const std::string error = core.last_error(session);
			EXPECT_EQ(error.rfind(test.error, 0), 0u) << error;
			char status[1024];
			core.status_json(session, status, sizeof(status));
			EXPECT_NE(std::string(status).find(std::string("\"last_error\":\"") + test.error), std::string::npos)
			    << status;

			// With a cartridge in, the Master System starts.
			if(std::string(test.core) == "brm_sms") {
				ASSERT_EQ(core.mount_media(session, "cart0", cartridge.c_str(), 0), 0);
				EXPECT_EQ(core.start(session), 0) << core.last_error(session);
				EXPECT_EQ(core.step_frame(session), 0);
			}
		}
		core.destroy(session);
	}
}
