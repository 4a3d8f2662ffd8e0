// GLaBIOS, a free XT BIOS, boots each XT and turbo XT build of the factory to its start screen: its banner,
// the memory it counted and, with no disk in the drive, its prompt to insert one.

#include "PCFixture.hpp"
#include "TestInputs.hpp"

#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/FAT12.hpp"

using namespace PCTest;

namespace {

// Returns void because the ASSERT macros need it. A fatal failure leaves only this function, so
// the caller still goes on to its remaining builds.
template <PCCompatible::Model model, PCCompatible::VideoAdaptor adaptor> void boots_to_start_screen() {
	SystemDirectory system;
	if(!system.present()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no GLaBIOS at " << glabios_path();

	// The target and the concrete machine name their adaptors with different enums, so the
	// template argument is translated here.
	constexpr bool is_mda = adaptor == PCCompatible::VideoAdaptor::MDA;
	auto handle = system.build(target(model, is_mda ? Adaptor::MDA : Adaptor::CGA));
	ASSERT_NE(handle, nullptr);
	// The cast gives null if the factory built another model or adaptor, so the assertion below
	// also checks the factory's choice.
	auto *const machine = concrete<model, adaptor>(*handle);
	ASSERT_NE(machine, nullptr);

	handle->timed_machine()->run_for(8.0);
	// Each row becomes one line, so a searched string must lie within a single row and match its
	// inner spaces exactly.
	const std::string text = screen_text(machine->memory(), is_mda ? 0xb0000 : 0xb8000);
	EXPECT_NE(text.find("GLaBIOS"), std::string::npos) << text;
	EXPECT_NE(text.find("RAM    [ 640 KB OK ]"), std::string::npos) << text;
	EXPECT_NE(text.find(is_mda ? "Video  [ Mono ]" : "Video  [ CGA ]"), std::string::npos) << text;
	EXPECT_NE(text.find("FDD    [ 2 ]"), std::string::npos) << text;
	EXPECT_NE(text.find("Disk Boot Fail"), std::string::npos) << text;
}

#ifdef VYBRM_PC_DISKS
std::filesystem::path disk_path(const std::string &name) { return std::filesystem::path(VYBRM_PC_DISKS) / name; }

// A turbo XT with CGA that has booted the named disk.
struct BootedPC {
	// Declared before the handle, so the directory outlives the machine built from it.
	SystemDirectory system;
	std::unique_ptr<::Machine::DynamicMachine> handle;
	// Points into the object that handle owns.
	PCCompatible::ConcreteMachine<PCCompatible::Model::TurboXT, PCCompatible::VideoAdaptor::CGA> *machine = nullptr;
	std::vector<uint8_t> image;

	// False when the BIOS is absent, the factory fails or the machine has another type. Callers
	// check system.present() first, so that an absent BIOS skips the test and the rest fail it.
	bool boot(const std::string &disk, double seconds) {
		if(!system.present()) return false;
		image = read_file(disk_path(disk));
		auto pc = target(Model::TurboXT, Adaptor::CGA);
		// The disk goes into the target before the build, as the machine is created from that
		// target.
		pc.media.disks.push_back(
		    std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::FAT12>>(disk_path(disk).string()));
		handle = system.build(pc);
		if(!handle) return false;
		machine = concrete<PCCompatible::Model::TurboXT, PCCompatible::VideoAdaptor::CGA>(*handle);
		handle->timed_machine()->run_for(seconds);
		return machine;
	}
};
#endif

} // namespace

TEST(PCBoot, GLaBIOSStartsOnEachXTBuild) {
	using enum PCCompatible::VideoAdaptor;
	{
		// The label lasts for its block, so a failure inside the shared template names its build.
		SCOPED_TRACE("XT with CGA");
		boots_to_start_screen<PCCompatible::Model::XT, CGA>();
	}
	{
		SCOPED_TRACE("XT with MDA");
		boots_to_start_screen<PCCompatible::Model::XT, MDA>();
	}
	{
		SCOPED_TRACE("turbo XT with CGA");
		boots_to_start_screen<PCCompatible::Model::TurboXT, CGA>();
	}
	{
		SCOPED_TRACE("turbo XT with MDA");
		boots_to_start_screen<PCCompatible::Model::TurboXT, MDA>();
	}
}

TEST(PCBoot, ABootSectorReadsItsWholeDiskThroughTheBIOS) {
#ifndef VYBRM_PC_DISKS
	VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the test disks need nasm and mtools";
#else
	BootedPC pc;
	if(!pc.system.present()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no GLaBIOS at " << glabios_path();
	ASSERT_TRUE(pc.boot("readdisk.img", 15.0));
	const uint8_t *const memory = pc.machine->memory();
	// The word is little-endian: 0x0d at 0x7e00 and 0x60 at 0x7e01 make 0x600d.
	ASSERT_EQ(memory[0x7e00] | (memory[0x7e01] << 8), 0x600d) << "BIOS error " << int(memory[0x7e02]) << "\n"
	                                                          << screen_text(memory, 0xb8000);
	// 720 sectors of 512 bytes; the loop below relies on this to stay inside the image.
	ASSERT_EQ(pc.image.size(), 368640u);
	// Sector n is expected at 0x10000 + n * 512, so the last ends at 0x6a000. Sector 100 is
	// reported as cylinder 5, head 1, sector 2.
	for(size_t sector = 0; sector < 720; ++sector) {
		ASSERT_TRUE(std::equal(pc.image.begin() + std::ptrdiff_t(sector * 512),
		                       pc.image.begin() + std::ptrdiff_t(sector * 512 + 512), memory + 0x10000 + sector * 512))
		    << "sector " << sector << " (cylinder " << sector / 18 << ", head " << (sector / 9) % 2 << ", sector "
		    << sector % 9 + 1 << ")";
	}
#endif
}

TEST(PCBoot, KeysReachAProgramReadingINT16h) {
#ifndef VYBRM_PC_DISKS
	VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the test disks need nasm and mtools";
#else
	BootedPC pc;
	if(!pc.system.present()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no GLaBIOS at " << glabios_path();
	ASSERT_TRUE(pc.boot("keyecho.img", 10.0));
	// The prompt must be up before any key is sent.
	ASSERT_NE(screen_text(pc.machine->memory(), 0xb8000).find("ECHO>"), std::string::npos)
	    << screen_text(pc.machine->memory(), 0xb8000);

	// "Hi, PC!" with Shift held for the capitals and the exclamation mark, as a person types it.
	using Key = Inputs::Keyboard::Key;
	auto &keyboard = pc.handle->keyboard_machine()->get_keyboard();
	auto *const timed = pc.handle->timed_machine();
	// Keys go down in order and up in reverse, so a leading Shift is held around the others. The
	// machine runs after each change, giving it time to notice one before the next.
	const auto press = [&](std::vector<Key> keys) {
		for(const auto key : keys) {
			keyboard.set_key_pressed(key, 0, true, false);
			timed->run_for(0.03);
		}
		for(auto key = keys.rbegin(); key != keys.rend(); ++key) {
			keyboard.set_key_pressed(*key, 0, false, false);
			timed->run_for(0.03);
		}
	};
	press({Key::LeftShift, Key::H});
	press({Key::I});
	press({Key::Comma});
	press({Key::Space});
	// One Shift covers both letters: C goes down while P is still held.
	press({Key::LeftShift, Key::P, Key::C});
	press({Key::RightShift, Key::k1});
	timed->run_for(0.2);
	// The text must follow the prompt directly, so a lost or reordered key breaks the match.
	EXPECT_NE(screen_text(pc.machine->memory(), 0xb8000).find("ECHO>Hi, PC!"), std::string::npos)
	    << screen_text(pc.machine->memory(), 0xb8000);
#endif
}
