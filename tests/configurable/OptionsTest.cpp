/*
 * Compares the options records of the emulated machine families with a table of expected keys,
 * display names and initial displays, then checks some behaviour that the table leaves out. Each
 * table row carries a factory that yields its record as a Reflection::Struct, so one loop can
 * question every listed family by key alone. The other record tests name concrete types and read
 * their fields directly, which ties the reflected keys to real members. The last test needs no
 * record: it checks the conversions between the configurable display type and the one used for
 * output.
 */
#include "configurable/StandardOptions.hpp"

#include "machines/amstradcpc/AmstradCPC.hpp"
#include "machines/appleii/AppleII.hpp"
#include "machines/appleiigs/AppleIIgs.hpp"
#include "machines/archimedes/Archimedes.hpp"
#include "machines/atarist/AtariST.hpp"
#include "machines/bbcmicro/BBCMicro.hpp"
#include "machines/coco/CoCo.hpp"
#include "machines/colecovision/ColecoVision.hpp"
#include "machines/electron/Electron.hpp"
#include "machines/enterprise/Enterprise.hpp"
#include "machines/macintosh/Macintosh.hpp"
#include "machines/mastersystem/MasterSystem.hpp"
#include "machines/msx/MSX.hpp"
#include "machines/oric/Oric.hpp"
#include "machines/pccompatible/PCCompatible.hpp"
#include "machines/plus4/Plus4.hpp"
#include "machines/thomsonmo/ThomsonMO.hpp"
#include "machines/vic20/Vic20.hpp"
#include "machines/zx8081/ZX8081.hpp"
#include "machines/zxspectrum/ZXSpectrum.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;
// The order counts, because the test compares offered names without sorting them. It must also
// stay above the table, which copies it as the file's globals are initialised from top to bottom.
const Names all_four{"RGB", "SVideo", "CompositeColour", "CompositeMonochrome"};

// One family's options record as documented: its keys, the display names it offers (none when it has
// no display field) and the initial display where one is fixed.
struct Expected {
	// Serves only as the label on a failure.
	const char *family;
	std::function<std::unique_ptr<Reflection::Struct>()> make;
	// May be listed in any order, since both sides are sorted before they are compared.
	Names keys;
	std::optional<Names> display;
	// Must be set whenever the display names are: the test dereferences it in that case without
	// checking.
	std::optional<Configurable::Display> initial_display;
};

// The type is fixed in the lambda, which captures nothing, so each call builds a fresh default
// record. T must convert to Reflection::Struct through its pointer.
template <typename T> std::function<std::unique_ptr<Reflection::Struct>()> maker() {
	return [] { return std::make_unique<T>(); };
}

using D = Configurable::Display;
const char *const display = "display";
const char *const quick_load = "accelerate_media_loading";
const char *const dynamic_crop = "select_visible_area_dynamically";
const char *const quick_boot = "shorten_machine_startup";
const char *const tape_motor = "automatic_tape_motor_control";

// The initial display need not be the first name offered: CoCo offers all four, with RGB first,
// yet starts on CompositeColour.
const Expected records[] = {
    {"AmstradCPC",
     maker<AmstradCPC::Machine::Options>(),
     {display, quick_load, dynamic_crop},
     Names{"RGB", "CompositeColour"},
     D::RGB},
    {"AppleII",
     maker<Apple::II::Machine::Options>(),
     {"use_square_pixels", display},
     Names{"CompositeColour", "CompositeMonochrome"},
     D::CompositeColour},
    {"AppleIIgs", maker<Apple::IIgs::Machine::Options>(), {quick_load}, std::nullopt, std::nullopt},
    {"Archimedes", maker<Archimedes::Machine::Options>(), {quick_load}, std::nullopt, std::nullopt},
    {"AtariST", maker<Atari::ST::Machine::Options>(), {display}, Names{"RGB", "CompositeColour"}, D::RGB},
    {"BBCMicro", maker<BBCMicro::Machine::Options>(), {dynamic_crop}, std::nullopt, std::nullopt},
    {"ColecoVision",
     maker<Coleco::Vision::Machine::Options>(),
     {display},
     Names{"SVideo", "CompositeColour"},
     D::SVideo},
    {"Electron",
     maker<Electron::Machine::Options>(),
     {display, quick_load},
     Names{"RGB", "CompositeColour", "CompositeMonochrome"},
     D::RGB},
    {"Enterprise",
     maker<Enterprise::Machine::Options>(),
     {display},
     Names{"RGB", "CompositeColour", "CompositeMonochrome"},
     D::RGB},
    {"Macintosh", maker<Apple::Macintosh::Machine::Options>(), {quick_boot}, std::nullopt, std::nullopt},
    {"MasterSystem", maker<Sega::MasterSystem::Machine::Options>(), {display}, all_four, D::RGB},
    {"MSX", maker<MSX::Machine::Options>(), {display, quick_load}, all_four, D::RGB},
    {"Oric", maker<Oric::Machine::Options>(), {display, quick_load}, all_four, D::RGB},
    {"PCCompatible", maker<PCCompatible::Machine::Options>(), {display}, Names{"RGB", "CompositeColour"}, D::RGB},
    {"Plus4",
     maker<Commodore::Plus4::Machine::Options>(),
     {display, quick_load},
     Names{"SVideo", "CompositeColour"},
     D::SVideo},
    {"CoCo", maker<Tandy::CoCo::Machine::Options>(), {display, quick_load}, all_four, D::CompositeColour},
    {"ThomsonMO", maker<Thomson::MO::Machine::Options>(), {quick_load}, std::nullopt, std::nullopt},
    {"Vic20",
     maker<Commodore::Vic20::Machine::Options>(),
     {display, quick_load},
     Names{"SVideo", "CompositeColour"},
     D::SVideo},
    {"ZX8081", maker<Sinclair::ZX8081::Machine::Options>(), {tape_motor, quick_load}, std::nullopt, std::nullopt},
    {"ZXSpectrum",
     maker<Sinclair::ZXSpectrum::Machine::Options>(),
     {tape_motor, display, quick_load},
     Names{"RGB", "CompositeColour"},
     D::RGB},
};

// Works on its own copy, so the table's lists keep their order.
Names sorted(Names names) {
	std::sort(names.begin(), names.end());
	return names;
}

} // namespace

TEST(Options, EveryFamilyRecordHasItsKeysAndDisplayChoices) {
	// Made twice over: the second record of a type must answer as the first did.
	for(int pass = 0; pass < 2; ++pass) {
		for(const auto &expected : records) {
			SCOPED_TRACE(expected.family);
			const auto record = expected.make();
			// Comparing whole lists also catches an extra or repeated key, which looking up the
			// expected ones would miss.
			EXPECT_EQ(sorted(record->all_keys()), sorted(expected.keys));

			for(const auto &key : expected.keys) {
				EXPECT_EQ(record->count_of(key), 1u) << key;
				// The key is a std::string, so this compares text and not pointers.
				if(key != display) {
					EXPECT_EQ(*record->type_of(key), typeid(bool)) << key;
					EXPECT_TRUE(record->values_for(key).empty()) << key;
				}
			}

			if(expected.display) {
				EXPECT_EQ(*record->type_of(display), typeid(Configurable::Display));
				EXPECT_EQ(record->values_for(display), *expected.display);
				Configurable::Display initial;
				// The field comes back as untyped storage, so its bytes are copied into a variable
				// of the enum type checked above.
				std::memcpy(&initial, record->get(display), sizeof(initial));
				EXPECT_EQ(initial, *expected.initial_display);
			} else {
				// A null type is the expected answer for a key the record lacks.
				EXPECT_EQ(record->type_of(display), nullptr);
				EXPECT_TRUE(record->values_for(display).empty());
			}
		}
	}
}

// Reads members of freshly built records, since the table test checks that switches are bool but
// not how they start.
TEST(Options, InitialSwitchesAreAsDocumented) {
	const AmstradCPC::Machine::Options cpc;
	EXPECT_TRUE(cpc.quick_load);
	EXPECT_TRUE(cpc.dynamic_crop);
	EXPECT_FALSE(Apple::II::Machine::Options().use_square_pixels);
	EXPECT_TRUE(Electron::Machine::Options().quick_load);
	EXPECT_TRUE(MSX::Machine::Options().quick_load);
	EXPECT_TRUE(Oric::Machine::Options().quick_load);
	EXPECT_TRUE(Commodore::Plus4::Machine::Options().quick_load);
	EXPECT_TRUE(Commodore::Vic20::Machine::Options().quick_load);
}

TEST(Options, RestrictionsLimitOnlyWhatIsOffered) {
	// Storing a value that is not offered still works; set_options applies it.
	AmstradCPC::Machine::Options cpc;
	// SVideo is not among the CPC's choices, RGB and CompositeColour, and is passed as a plain
	// int.
	EXPECT_TRUE(Reflection::set(cpc, display, int(D::SVideo)));
	EXPECT_EQ(cpc.output, D::SVideo);

	// The display enum is announced once, but each record type keeps its own restriction.
	const Electron::Machine::Options electron;
	const Sega::MasterSystem::Machine::Options sega;
	EXPECT_EQ(electron.values_for(display).size(), 3u);
	EXPECT_EQ(sega.values_for(display), all_four);

	Sinclair::ZXSpectrum::Machine::Options spectrum;
	EXPECT_TRUE(Reflection::set(spectrum, tape_motor, true));
	EXPECT_TRUE(spectrum.automatic_tape_motor_control);
	// The key differs from the member's name here: accelerate_media_loading must reach quick_load.
	EXPECT_TRUE(Reflection::set(spectrum, quick_load, true));
	EXPECT_TRUE(spectrum.quick_load);
}

TEST(Options, DisplayConvertsOneToOneAndOtherwiseToRGB) {
	using T = Outputs::Display::DisplayType;
	// The values 4 and -1 lie just outside the four displays, one on each side, and must fall back
	// to RGB.
	const struct {
		int32_t value;
		T type;
	} cases[] = {{0, T::RGB}, {1, T::SVideo}, {2, T::CompositeColour}, {3, T::CompositeMonochrome},
	             {4, T::RGB}, {-1, T::RGB}};
	for(const auto &c : cases) {
		EXPECT_EQ(Configurable::to_display_type(Configurable::Display(c.value)), c.type) << c.value;
		EXPECT_EQ(Configurable::to_display(T(c.value)), Configurable::to_display(c.type)) << c.value;
		// Pins the number itself. The line above would still pass if to_display gave one constant
		// answer, as both of its sides go through that function.
		EXPECT_EQ(int32_t(Configurable::to_display(T(c.value))), int32_t(c.type)) << c.value;
	}
}
