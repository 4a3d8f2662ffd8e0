// A machine's sound leaves it through a capacitor, so what a host hears is centred on zero however far to
// one side its sound chips pull: from power-on it is silent at exactly zero, with no thump as it starts,
// and a steady tone averages zero over a second. Each row drives a machine to silence and to a tone and
// records what its speaker delivers at 44.1 kHz; where no whole machine runs here for want of a system ROM,
// the row drives the sound chip through the machine's own audio path, speaker included. Tones made of
// signed samples are played from wavetables that sit to one side of zero, as real ones may.

#include "TestInputs.hpp"
#include "tests/machines/amiga/ChipsetRig.hpp"
#include "tests/machines/amstradcpc/CPCFixture.hpp"
#include "tests/machines/appleii/AppleIIFixture.hpp"
#include "tests/machines/archimedes/ArchimedesTestMachine.hpp"
#include "tests/machines/atari2600/Atari2600Fixture.hpp"
#include "tests/machines/atarist/AtariSTFixture.hpp"
#include "tests/machines/bbcmicro/BBCMicroFixture.hpp"
#include "tests/machines/commodore/CommodoreROMs.hpp"
#include "tests/machines/commodore/Vic20Fixture.hpp"
#include "tests/machines/electron/ElectronFixture.hpp"
#include "tests/machines/enterprise/StandInFixture.hpp"
#include "tests/machines/msx/MSXFixture.hpp"
#include "tests/machines/zxspectrum/SpectrumFixture.hpp"
#include "tests/outputs/speaker/Collector.hpp"

#include "machines/MachineForTarget.hpp"
#include "machines/appleiigs/Sound.hpp"
#include "machines/oric/ConcreteMachine.hpp"
#include "machines/plus4/ConcreteMachine.hpp"
#include "machines/zx8081/ConcreteMachine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace SoundCentringTest {

constexpr float OutputRate = 44100.0f;

// What a speaker delivered: interleaved frames of one or two channels.
struct Sound {
	std::vector<int16_t> samples;
	size_t channels = 1;
	size_t frames() const { return samples.size() / channels; }
};

// Attaches a recorder to `speaker` as the session attaches itself, lets `drive` run the machine, then
// destroys `owner` (whose going drains the audio worker) and answers what was delivered.
template <typename Owner, typename Drive>
Sound record(std::unique_ptr<Owner> owner, Outputs::Speaker::Speaker &speaker, Drive &&drive) {
	Collector collector;
	const bool stereo = speaker.is_stereo();
	speaker.set_output_rate(OutputRate, 256, stereo);
	speaker.set_delegate(&collector);
	drive(*owner);
	owner.reset();
	return {collector.samples(), stereo ? 2u : 1u};
}
template <typename M, typename Drive> Sound record(std::unique_ptr<M> machine, Drive &&drive) {
	auto &speaker = *machine->get_speaker();
	return record(std::move(machine), speaker, std::forward<Drive>(drive));
}

// Runs a machine as the session does: a fiftieth of a second at a time, its sound handed over after each.
template <typename M> void run_seconds(M &machine, double seconds) {
	for(int frame = 0; frame < int(seconds * 50.0 + 0.5); ++frame) {
		machine.run_for(0.02);
		machine.flush_output(MachineTypes::TimedMachine::Output::Audio);
	}
}
template <typename M> Sound record_seconds(std::unique_ptr<M> machine, double seconds) {
	return record(std::move(machine), [seconds](M &m) { run_seconds(m, seconds); });
}

// A row's two recordings; nullopt when something it needs is not here.
using Recording = std::function<std::optional<Sound>()>;
struct Case {
	const char *name;
	Recording silent; // from power-on, nothing asked of the sound
	Recording tone;   // a steady tone, its last second measured
	const char *needs;
};

std::vector<uint8_t> file_bytes(const std::string &path) {
	std::ifstream file(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// MARK: - Programs.

// Z80: selects AY register `reg` through port `select` and writes `value` through port `data`, 8-bit ports.
void z80_ay_write(std::vector<uint8_t> &program, uint8_t select, uint8_t data, uint8_t reg, uint8_t value) {
	const uint8_t code[] = {0x3e, reg, 0xd3, select, 0x3e, value, 0xd3, data};
	program.insert(program.end(), std::begin(code), std::end(code));
}
// The same through the Spectrum 128's 16-bit ports 0xFFFD and 0xBFFD.
void spectrum_ay_write(std::vector<uint8_t> &program, uint8_t reg, uint8_t value) {
	const uint8_t code[] = {0x01, 0xfd, 0xff, 0x3e, reg, 0xed, 0x79, 0x06, 0xbf, 0x3e, value, 0xed, 0x79};
	program.insert(program.end(), std::begin(code), std::end(code));
}

// AY channel A at full volume, tone only, period 128: a square wave of several hundred hertz.
const std::pair<uint8_t, uint8_t> ay_tone[] = {{0, 0x80}, {1, 0x00}, {7, 0x3e}, {8, 0x0f}};

// A 6502 ROM of `size` bytes whose every vector leads to `program`, placed at its start and run from
// `origin` (where the image's first byte is seen); nothing but `JMP *` when the program is empty.
std::vector<uint8_t> rom_6502(size_t size, uint16_t origin, std::vector<uint8_t> program = {}) {
	const auto here = uint16_t(origin + program.size());
	program.insert(program.end(), {0x4c, uint8_t(here), uint8_t(here >> 8)});
	std::vector<uint8_t> image(size, 0xea);
	std::copy(program.begin(), program.end(), image.begin());
	for(size_t vector = size - 6; vector < size; vector += 2) {
		image[vector] = uint8_t(origin);
		image[vector + 1] = uint8_t(origin >> 8);
	}
	return image;
}

// MARK: - The machines.

template <SpectrumTest::Model model> Sound spectrum(const std::vector<uint8_t> &program, double seconds) {
	return record_seconds(SpectrumTest::make_machine<model>(SpectrumTest::test_rom(program)), seconds);
}

std::vector<uint8_t> spectrum_128_tone() {
	std::vector<uint8_t> program{0xf3};
	for(const auto &[reg, value] : ay_tone)
		spectrum_ay_write(program, reg, value);
	program.push_back(0x76);
	return program;
}

// DI; then the beeper high and low, each for 256 turns of DJNZ: about 500 Hz.
const std::vector<uint8_t> spectrum_beeper = {0xf3, 0x3e, 0x10, 0xd3, 0xfe, 0x06, 0x00, 0x10, 0xfe,
                                              0xaf, 0xd3, 0xfe, 0x06, 0x00, 0x10, 0xfe, 0x18, 0xef};

std::optional<Sound> cpc(const std::string &command, double seconds) {
	if(!CPCTest::have_real_roms()) return std::nullopt;
	return record_seconds(CPCTest::make_machine<true>(CPCTest::Model::CPC6128, CPCTest::real_roms, command), seconds);
}

Sound msx(const std::vector<MSXTest::Step> &steps, double seconds) {
	return record(MSXTest::make_machine<MSXTest::Model::MSX1>(MSXTest::test_roms()), [&](auto &machine) {
		EXPECT_EQ(MSXTest::run_table(machine, steps).mismatches, 0);
		run_seconds(machine, seconds);
	});
}

// A TOS image of the test's own: the reset vectors, then each write to the YM (select at 0xFF8800, data at
// 0xFF8802) as MOVE.B #value, address; then BRA.S *. As long as a real TOS, all but the program zero.
Sound atari_st(bool tone, double seconds) {
	std::vector<uint8_t> tos = {0x00, 0x00, 0x80, 0x00, 0x00, 0xfc, 0x00, 0x08};
	if(tone) {
		for(const auto &[reg, value] : ay_tone) {
			for(const auto &[address, byte] : {std::pair{uint8_t(0x00), reg}, {uint8_t(0x02), value}}) {
				tos.insert(tos.end(), {0x13, 0xfc, 0x00, byte, 0x00, 0xff, 0x88, address});
			}
		}
	}
	tos.insert(tos.end(), {0x60, 0xfe});
	tos.resize(192 * 1024);

	auto fixture = std::make_unique<AtariSTTest::Fixture>(tos);
	if(!fixture->machine) {
		ADD_FAILURE() << "no Atari ST built";
		return Sound{};
	}
	auto &machine = *fixture->machine;
	return record(std::move(fixture), *machine.get_speaker(), [&](auto &) { run_seconds(machine, seconds); });
}

using Oric6502 =
    Oric::ConcreteMachine<Analyser::Static::Oric::Target::DiskInterface::None, CPU::MOS6502Esque::Type::MOS6502>;
// The stand-in BASIC, which plays a tone as it starts, or a ROM that only loops.
std::optional<Sound> oric(bool tone, double seconds) {
	std::vector<uint8_t> image = rom_6502(16384, 0xc000);
	if(tone) {
#ifdef VYBRM_ORIC_TEST_ROM
		image = file_bytes(VYBRM_ORIC_TEST_ROM);
#endif
		if(image.size() != 16384) return std::nullopt;
	}
	const ROMMachine::ROMFetcher fetcher = [image](const ROM::Request &) {
		ROM::Map map;
		for(const auto name : {ROM::Name::OricBASIC10, ROM::Name::OricBASIC11, ROM::Name::PravetzBASIC})
			map[name] = image;
		return map;
	};
	return record_seconds(std::make_unique<Oric6502>(Analyser::Static::Oric::Target(), fetcher), seconds);
}

// A ZX81 ROM of the test's own: the AY written through ports 0xCF (select) and 0x0F (data), then DI; HALT.
Sound zx81(bool tone, double seconds) {
	std::vector<uint8_t> program{0xf3};
	if(tone) {
		for(const auto &[reg, value] : ay_tone)
			z80_ay_write(program, 0xcf, 0x0f, reg, value);
	}
	program.push_back(0x76);
	program.resize(8192);
	const ROMMachine::ROMFetcher fetcher = [program](const ROM::Request &request) {
		ROM::Map map;
		map[request.name] = program;
		return map;
	};
	Analyser::Static::ZX8081::Target target;
	target.is_ZX81 = true;
	return record_seconds(std::make_unique<Sinclair::ZX8081::ConcreteMachine<true>>(target, fetcher), seconds);
}

// An Apple II+ with a Mockingboard running the tests' program (rom/mockingboard.s), which plays a tone on
// the first generator, or only looping.
std::optional<Sound> mockingboard(bool tone, double seconds) {
	if(!AppleIITest::have_test_roms()) return std::nullopt;
	const auto &program = AppleIITest::rom("mockingboard");
	if(program.empty()) return std::nullopt;
	// A system ROM whose reset leads to $0800, its NMI to $0803 and IRQ to $0806, where the program has them.
	std::vector<uint8_t> system = rom_6502(12288, 0xd000, {0x4c, 0x00, 0x08});
	const uint8_t vectors[] = {0x03, 0x08, 0x00, 0xd0, 0x06, 0x08};
	std::copy(std::begin(vectors), std::end(vectors), system.end() - 6);
	auto machine = AppleIITest::make_machine<AppleIITest::Model::IIplus, true>(AppleIITest::test_roms(system));
	if(tone) {
		std::copy(program.begin(), program.end(), machine->ram() + 0x0800);
		machine->ram()[0x0320] = 0; // the first generator
		machine->ram()[0x0321] = 0; // and no disk to read
	} else {
		const uint8_t loop[] = {0x4c, 0x00, 0x08};
		std::copy(std::begin(loop), std::end(loop), machine->ram() + 0x0800);
	}
	return record_seconds(std::move(machine), seconds);
}

// The Electron's test OS, then the sound register written as the processor writes it: divider 30 and
// communications mode 1, about 1 kHz.
std::optional<Sound> electron(bool tone, double seconds) {
	if(ElectronTest::test_os().size() != 16384) return std::nullopt;
	return record(ElectronTest::make_machine(ElectronTest::Target(), ElectronTest::roms(ElectronTest::test_os())),
	              [&](auto &machine) {
		              run_seconds(machine, 0.1);
		              if(tone) {
			              ElectronTest::write(machine, 0xfe06, 30);
			              ElectronTest::write(machine, 0xfe07, 0x02);
		              }
		              run_seconds(machine, seconds - 0.1);
	              });
}

// The BBC Micro with a MOS that only loops, then the sound written through the bus as the processor writes
// it: tone 0 at N = 250 (500 Hz) and full volume, sent to the SN76489 through the system VIA's port A and the
// addressable latch's write enable. With the SID card, voice 0 instead: a square pulse at full sustain and
// volume.
template <bool has_beebsid> Sound bbc(bool tone, double seconds) {
	auto fixture = std::make_unique<BBCMicroTest::Fixture<false, has_beebsid>>(rom_6502(16384, 0xc000));
	if(!fixture->machine) {
		ADD_FAILURE() << "no BBC Micro built";
		return Sound{};
	}
	auto &machine = *fixture->machine;
	return record(std::move(fixture), *machine.get_speaker(), [&](auto &bbc) {
		run_seconds(machine, 0.1);
		if(tone && has_beebsid) {
			const std::pair<uint16_t, uint8_t> writes[] = {
			    {0xfc20, 0x00}, {0xfc21, 0x10}, // voice 0 at about 250 Hz
			    {0xfc22, 0x00}, {0xfc23, 0x08}, // a square pulse
			    {0xfc25, 0x00}, {0xfc26, 0xf0}, // the fastest attack, full sustain
			    {0xfc38, 0x0f},                 // full volume
			    {0xfc24, 0x41},                 // pulse, gate on
			};
			for(const auto &[address, value] : writes)
				bbc.write(address, value);
		} else if(tone) {
			bbc.write(0xfe42, 0x0f); // port B drives the addressable latch
			bbc.write(0xfe43, 0xff); // port A drives the sound chip's data
			bbc.write(0xfe40, 0x08); // latch 0 high: nothing written
			for(const uint8_t byte : {0x8a, 0x0f, 0x90}) {
				bbc.write(0xfe4f, byte);
				bbc.write(0xfe40, 0x00); // latch 0 low: the byte goes in
				bbc.write(0xfe40, 0x08);
			}
		}
		run_seconds(machine, seconds - 0.1);
	});
}

// The Enterprise's stand-in EXOS (rom/exos_standin.asm), which sets tone 0 going at 1 kHz on both sides, or
// an EXOS that only halts.
std::optional<Sound> enterprise(bool tone, double seconds) {
	using namespace EnterpriseTest;
	if(tone) {
		if(standin_image().empty()) return std::nullopt;
		auto standin = std::make_unique<StandIn<>>();
		auto &machine = *standin->machine;
		return record(std::move(standin), *machine.get_speaker(), [&](auto &) { run_seconds(machine, seconds); });
	}
	const ROMMachine::ROMFetcher fetcher = [](const ROM::Request &) {
		ROM::Map map;
		std::vector<uint8_t> exos(0x8000, 0x00);
		exos[0] = 0xf3; // DI
		exos[1] = 0x76; // HALT
		map[ROM::Name::EnterpriseEXOS10] = exos;
		return map;
	};
	Target target;
	target.exos_version = Target::EXOSVersion::v10;
	target.basic_version = Target::BASICVersion::None;
	target.dos = Target::DOS::None;
	return record_seconds(std::make_unique<StandIn<>::Machine>(target, fetcher), seconds);
}

// The Plus/4's stand-in kernel, then voice 1 at about 1 kHz and full volume written to the TED.
std::optional<Sound> plus4(bool tone, double seconds) {
	const auto kernel = CommodoreTestROMs::load("plus4_screen");
	if(kernel.empty()) return std::nullopt;
	const ROMMachine::ROMFetcher fetcher = [kernel](const ROM::Request &) {
		ROM::Map map;
		map[ROM::Name::Plus4BASIC] = std::vector<uint8_t>(16384, 0xea);
		map[ROM::Name::Plus4KernelPALv5] = kernel;
		return map;
	};
	return record(
	    std::make_unique<Commodore::Plus4::ConcreteMachine>(Analyser::Static::Commodore::Plus4Target{}, fetcher),
	    [&](auto &machine) {
		    run_seconds(machine, 0.1);
		    if(tone) {
			    machine.write(0xff0e, 0x00);
			    machine.write(0xff12, 0x03);
			    machine.write(0xff11, 0x18);
		    }
		    run_seconds(machine, seconds - 0.1);
	    });
}

// The Vic-20's stand-in kernel, then the third channel at n = 200 and full volume written to the 6560.
std::optional<Sound> vic20(bool tone, double seconds) {
	if(!Vic20Test::have_roms()) return std::nullopt;
	return record(Vic20Test::make(Vic20Test::target_for(Vic20Test::Region::European)), [&](auto &machine) {
		run_seconds(machine, 0.1);
		if(tone) {
			Vic20Test::bus_write(machine, 0x900c, 0x80 | 200);
			Vic20Test::bus_write(machine, 0x900e, 0x0f);
		}
		run_seconds(machine, seconds - 0.1);
	});
}

// A 2 KB cartridge of the test's own: channel 0 a pure tone (AUDC0 4) at AUDF0 10, full volume; then a loop.
Sound atari2600(bool tone, double seconds) {
	std::vector<uint8_t> program = {0x78, 0xd8}; // SEI; CLD
	if(tone) {
		for(const auto &[reg, value] : {std::pair{0x15, 0x04}, {0x17, 0x0a}, {0x19, 0x0f}})
			program.insert(program.end(), {0xa9, uint8_t(value), 0x85, uint8_t(reg)}); // LDA #value; STA reg
	}
	return record_seconds(Atari2600Test::make_machine(rom_6502(2048, 0xf800, program)), seconds);
}

// Paula, through the chipset's registers: channel 0 by DMA at period 256, full volume, a 32-byte square
// wave of bytes 0x7F and 0x00. The chipset alone, run as the machine runs it, since no Kickstart is here.
Sound amiga(bool tone, double seconds) {
	auto rig = std::make_unique<AmigaTest::ChipsetRig>();
	auto &speaker = rig->chipset.audio().speaker();
	return record(std::move(rig), speaker, [&](AmigaTest::ChipsetRig &chipset_rig) {
		if(tone) {
			std::vector<uint16_t> wave(16, 0x7f7f);
			std::fill(wave.begin() + 8, wave.end(), 0x0000);
			chipset_rig.poke(0x1000, wave);
			chipset_rig.set_pointer(0x0a0, 0x1000); // AUD0LC
			chipset_rig.write(0x0a4, 16);           // AUD0LEN
			chipset_rig.write(0x0a6, 256);          // AUD0PER
			chipset_rig.write(0x0a8, 64);           // AUD0VOL
			chipset_rig.write(AmigaTest::DMACON, AmigaTest::SET | AmigaTest::DMAEN | 0x0001);
		}
		chipset_rig.chipset.run_for(HalfCycles(int64_t(seconds * 4.0 * 3'546'895.0)));
	});
}

// The IIgs's sound GLU and DOC, as its 65C816 drives them: the volume at full, as the ROM sets it, so the
// speaker rests at one end of its swing; then oscillator 0 playing a 256-byte table of 0x80 and 0xFF bytes.
// The GLU alone, run for the DOC's cycles and handed over as the machine's flush does.
Sound iigs(bool tone, double seconds) {
	constexpr float DOCRate = 894886.25f;
	auto glu = std::make_unique<Apple::IIgs::Sound::GLU>(DOCRate);
	auto &speaker = glu->speaker().speaker();
	return record(std::move(glu), speaker, [&](Apple::IIgs::Sound::GLU &sound) {
		sound.set_control(0x0f);
		if(tone) {
			sound.set_control(0x6f); // sound RAM, auto-incrementing
			sound.set_address_low(0x00);
			sound.set_address_high(0x10);
			for(int index = 0; index < 256; ++index)
				sound.set_data(index < 128 ? 0x80 : 0xff);
			sound.set_control(0x0f); // the DOC's registers
			for(const auto &[reg, value] :
			    {std::pair{0x00, 0x00}, {0x20, 0x02}, {0x40, 0xff}, {0x80, 0x10}, {0xc0, 0x00}, {0xa0, 0x00}}) {
				sound.set_address_low(uint8_t(reg));
				sound.set_data(uint8_t(value));
			}
		}
		for(int step = 0; step < int(seconds * 1000.0); ++step) {
			sound.run_for(Cycles(int(DOCRate / 1000.0f)));
			sound.flush();
		}
	});
}

// The Archimedes' sound DMA through the memory and video controllers' registers: a 64-byte buffer of bytes
// 0xFE (the loudest positive level) and 0x00, a byte each 32 microseconds, the next buffer given again before
// each ends. The controllers alone, since no RISC OS is here.
Sound archimedes(bool tone, double seconds) {
	auto machine = std::make_unique<ArchimedesTest::Machine>();
	auto &sound = machine->io().sound();
	return record(std::move(machine), sound.speaker().speaker(), [&](ArchimedesTest::Machine &host) {
		const auto memc = [&](uint32_t select, uint32_t address) {
			host.memory().write(0x360'0000 | (select << 17) | (address >> 2), uint32_t(0), false);
		};
		if(tone) {
			for(uint32_t index = 0; index < 64; ++index)
				host.memory().ram()[0x1000 + index] = index < 32 ? 0xfe : 0x00;
			host.memory().write(0x340'0000, (0xc0u << 24) | 30, false); // the period
			memc(4, 0x1000);                                            // the next buffer's start
			memc(5, 0x1040);                                            // and end
			memc(6, 0);                                                 // swap to it
			host.memory().write(0x36e'0800, uint32_t(0), false);        // DMA on
		}
		for(int step = 0; step < int(seconds * 1000.0); ++step) {
			if(tone) {
				memc(4, 0x1000);
				memc(5, 0x1040);
			}
			sound.run(1000);
		}
	});
}

constexpr double SilentSeconds = 0.3;
constexpr double ToneSeconds = 1.5;

// Wraps a recording that is always possible.
template <typename F> Recording always(F f) {
	return [f] { return std::optional<Sound>(f()); };
}

const Case cases[] = {
    {"CPC6128", [] { return cpc("", 1.5); }, [] { return cpc("SOUND 1,200,400,15\n", 3.6); },
     "the CPC ROMs in the shared test data"},
    {"Spectrum128", always([] {
	     return spectrum<SpectrumTest::Model::OneTwoEightK>({0xf3, 0x76}, SilentSeconds);
     }),
     always([] { return spectrum<SpectrumTest::Model::OneTwoEightK>(spectrum_128_tone(), ToneSeconds); }), ""},
    {"Spectrum48KBeeper", always([] {
	     return spectrum<SpectrumTest::Model::FortyEightK>({0xf3, 0x76}, SilentSeconds);
     }),
     always([] { return spectrum<SpectrumTest::Model::FortyEightK>(spectrum_beeper, ToneSeconds); }), ""},
    {"MSX", always([] { return msx({}, SilentSeconds); }), always([] {
	     std::vector<MSXTest::Step> steps;
	     for(const auto &[reg, value] : ay_tone) {
		     steps.push_back(MSXTest::out(0xa0, reg));
		     steps.push_back(MSXTest::out(0xa1, value));
	     }
	     return msx(steps, ToneSeconds);
     }),
     ""},
    {"AtariST", always([] { return atari_st(false, SilentSeconds); }),
     always([] { return atari_st(true, ToneSeconds); }), ""},
    {"Oric", [] { return oric(false, SilentSeconds); }, [] { return oric(true, ToneSeconds); },
     "the Oric test ROM (cc65)"},
    {"ZX81", always([] { return zx81(false, SilentSeconds); }), always([] { return zx81(true, ToneSeconds); }), ""},
    {"AppleIIMockingboard", [] { return mockingboard(false, SilentSeconds); },
     [] { return mockingboard(true, ToneSeconds); }, "the Apple II test ROMs (cc65)"},
    {"Electron", [] { return electron(false, SilentSeconds); }, [] { return electron(true, ToneSeconds); },
     "the Electron test OS (cc65)"},
    {"BBCMicro", always([] { return bbc<false>(false, SilentSeconds); }),
     always([] { return bbc<false>(true, ToneSeconds); }), ""},
    {"BBCMicroSID", always([] { return bbc<true>(false, SilentSeconds); }),
     always([] { return bbc<true>(true, ToneSeconds); }), ""},
    {"Enterprise", [] { return enterprise(false, SilentSeconds); }, [] { return enterprise(true, ToneSeconds); },
     "the Enterprise stand-in EXOS (pasmo)"},
    {"Plus4", [] { return plus4(false, SilentSeconds); }, [] { return plus4(true, ToneSeconds); },
     "the Plus/4 stand-in kernel (cc65)"},
    {"Vic20", [] { return vic20(false, SilentSeconds); }, [] { return vic20(true, ToneSeconds); },
     "the Vic-20 stand-in kernel (cc65)"},
    {"Atari2600", always([] { return atari2600(false, SilentSeconds); }),
     always([] { return atari2600(true, ToneSeconds); }), ""},
    {"Amiga", always([] { return amiga(false, SilentSeconds); }), always([] { return amiga(true, ToneSeconds); }), ""},
    {"AppleIIgs", always([] { return iigs(false, SilentSeconds); }), always([] { return iigs(true, ToneSeconds); }),
     ""},
    {"Archimedes", always([] { return archimedes(false, SilentSeconds); }),
     always([] { return archimedes(true, ToneSeconds); }), ""},
};

// gtest names each row by its name rather than its bytes.
[[maybe_unused]] void PrintTo(const Case &test, std::ostream *stream) { *stream << test.name; }

class SoundCentring : public ::testing::TestWithParam<Case> {};

} // namespace SoundCentringTest

using SoundCentringTest::OutputRate;
using SoundCentringTest::SoundCentring;

TEST_P(SoundCentring, SilentFromPowerOnAndATonesMeanIsZero) {
	const SoundCentringTest::Case &test = GetParam();

	const auto silent = test.silent();
	if(!silent) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "missing " << test.needs;
	ASSERT_GE(silent->frames(), size_t(OutputRate * 0.25)) << "too little was delivered";
	const auto &quiet = silent->samples;
	const size_t loud =
	    size_t(std::find_if(quiet.begin(), quiet.end(), [](int16_t s) { return s != 0; }) - quiet.begin());
	EXPECT_EQ(loud, quiet.size()) << "the first sample off zero is " << (loud < quiet.size() ? quiet[loud] : 0);

	const auto tone = test.tone();
	if(!tone) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "missing " << test.needs;
	const size_t second = size_t(OutputRate);
	ASSERT_GE(tone->frames(), second) << "too little was delivered";
	const size_t first = tone->frames() - second;
	int peak = 0;
	for(size_t index = first * tone->channels; index < tone->samples.size(); ++index)
		peak = std::max(peak, std::abs(int(tone->samples[index])));
	EXPECT_GT(peak, 1000) << "no tone was heard";
	for(size_t channel = 0; channel < tone->channels; ++channel) {
		double sum = 0.0;
		for(size_t frame = first; frame < tone->frames(); ++frame)
			sum += tone->samples[frame * tone->channels + channel];
		EXPECT_LT(std::abs(sum / double(second)), peak / 100.0) << "channel " << channel << " of " << peak;
	}
}

INSTANTIATE_TEST_SUITE_P(Machines, SoundCentring, ::testing::ValuesIn(SoundCentringTest::cases),
                         [](const auto &row) { return std::string(row.param.name); });
