/*
 * Describes an Amiga as three settings, chip RAM, fast RAM and Kickstart, added to the common
 * target. Constructing one sets the machine to Amiga and declares the settings by name for
 * reflection.
 */
#pragma once

#include "analyser/static/Target.hpp"

#include <cstdint>

namespace Analyser::Static::Amiga {

struct Target : public Analyser::Static::Target, public Reflection::StructImpl<Target> {
	enum class ChipRAM : int32_t { FiveHundredAndTwelveKilobytes, OneMegabyte, TwoMegabytes };
	enum class FastRAM : int32_t { None, OneMegabyte, TwoMegabytes, FourMegabytes, EightMegabytes };
	enum class KickstartVersion : int32_t {
		KS10,
		KS11,
		KS12,
		KS13_A500,
		KS13_A3000,
		KS20,
		KS204,
		KS205,
		KS31,
		DiagROM121,
	};

	ChipRAM chip_ram = ChipRAM::FiveHundredAndTwelveKilobytes;
	FastRAM fast_ram = FastRAM::EightMegabytes;
	KickstartVersion kickstart = KickstartVersion::KS13_A500;

	Target() : Analyser::Static::Target(Analyser::Machine::Amiga) { declare_fields_once(); }

private:
	// Lets the reflection base reach declare_fields, which is private.
	friend Reflection::StructImpl<Target>;
	void declare_fields(Declarer &declare) {
		declare.declare_field(fast_ram, "fast_ram");
		declare.declare_field(chip_ram, "chip_ram");
		declare.declare_field(kickstart, "kickstart");
		// The strings repeat the enumerators in declaration order, counting from 0: EightMegabytes
		// is fifth and has value 4. Adding or moving an enumerator means changing its string too.
		Reflection::Enum::declare<FastRAM>("FastRAM", "None, OneMegabyte, TwoMegabytes, FourMegabytes, EightMegabytes");
		Reflection::Enum::declare<ChipRAM>("ChipRAM", "FiveHundredAndTwelveKilobytes, OneMegabyte, TwoMegabytes");
		Reflection::Enum::declare<KickstartVersion>(
		    "KickstartVersion", "KS10, KS11, KS12, KS13_A500, KS13_A3000, KS20, KS204, KS205, KS31, DiagROM121");
	}
};

} // namespace Analyser::Static::Amiga
