// The Apple II as the framework sees it: the factory's eight variants and the ROMs each asks for, what
// construction does with the ROMs and RAM, and the machine's interfaces (options, typing, media, the
// scan status) as the session uses them.

#include "AppleIIFixture.hpp"

#include "machines/MachineForTarget.hpp"
#include "utility/MemoryFill.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace AppleIITest;

struct RecordingFetcher {
	std::vector<std::vector<ROM::Name>> requests;
	ROMMachine::ROMFetcher fetcher(std::vector<ROM::Name> withheld = {}) {
		return [this, withheld](const ROM::Request &request) {
			requests.push_back(request_names(request));
			ROM::Map map = test_roms()(request);
			for(const auto name : withheld)
				map.erase(name);
			return map;
		};
	}
};

} // namespace

TEST(AppleIIMachine, EachModelAsksForItsCharacterROMThenItsSystemROM) {
	struct Case {
		Model model;
		ROM::Name character, system;
	};
	const Case cases[] = {
	    {Model::II, ROM::Name::AppleIICharacter, ROM::Name::AppleIIOriginal},
	    {Model::IIplus, ROM::Name::AppleIICharacter, ROM::Name::AppleIIPlus},
	    {Model::IIe, ROM::Name::AppleIIeCharacter, ROM::Name::AppleIIe},
	    {Model::EnhancedIIe, ROM::Name::AppleIIEnhancedECharacter, ROM::Name::AppleIIEnhancedE},
	};
	for(const auto &test : cases) {
		for(const bool mockingboard : {false, true}) {
			Target target;
			target.model = test.model;
			target.has_mockingboard = mockingboard;
			RecordingFetcher recorder;
			::Machine::Error error = ::Machine::Error::UnsupportedMachine;
			const auto machine = ::Machine::create_for_target(&target, recorder.fetcher(), &error);
			ASSERT_NE(machine, nullptr);
			EXPECT_EQ(error, ::Machine::Error::None);
			ASSERT_EQ(recorder.requests.size(), 1u) << "the fetcher is asked once";
			EXPECT_EQ(recorder.requests[0], (std::vector<ROM::Name>{test.character, test.system}));

			// The Mockingboard's flag picks the stereo build, with the card's sound chips mixed in.
			EXPECT_EQ(machine->timed_machine()->get_clock_rate(), 1020484.3201754387);
			const bool is_stereo = machine->audio_producer()->get_speaker()->is_stereo();
			EXPECT_EQ(is_stereo, mockingboard);

			// A machine without its character ROM is not built.
			RecordingFetcher missing;
			const auto refused = ::Machine::create_for_target(&target, missing.fetcher({test.character}), &error);
			EXPECT_EQ(refused, nullptr);
			EXPECT_EQ(error, ::Machine::Error::MissingROMs);
		}
	}

	Target target;
	target.model = Model(7);
	EXPECT_EQ(Apple::II::Machine::create(&target, test_roms()), nullptr);
}

TEST(AppleIIMachine, TheSystemAndCharacterROMsAsTheVideoAndProcessorWantThem) {
	// The IIe keeps the last 0x3F00 bytes of its 32 KB image; the II all 12 KB of its.
	std::vector<uint8_t> iie_image(32768);
	for(size_t c = 0; c < iie_image.size(); ++c)
		iie_image[c] = uint8_t(c * 13);
	auto iie = make_machine<Model::EnhancedIIe>(test_roms(iie_image));
	ASSERT_EQ(iie->rom().size(), 0x3f00u);
	EXPECT_TRUE(std::equal(iie->rom().begin(), iie->rom().end(), iie_image.begin() + 0x4100));
	std::vector<uint8_t> ii_image(12288, 0x5a);
	auto ii = make_machine<Model::II>(test_roms(ii_image));
	EXPECT_EQ(ii->rom(), ii_image);

	// A character ROM whose '$' glyph reads 0x3C in its second row holds its dots the other way round:
	// each byte is reversed into bits 6..0.
	const auto with_characters = [](std::vector<uint8_t> characters) {
		return [characters](const ROM::Request &request) {
			ROM::Map map = test_roms()(request);
			map[ROM::Name::AppleIICharacter] = characters;
			return map;
		};
	};
	std::vector<uint8_t> mirrored(2048, 0);
	mirrored[0x121] = 0x3c;
	mirrored[0] = 0x01;
	mirrored[1] = 0x80;
	auto reversed = make_machine<Model::IIplus>(with_characters(mirrored));
	EXPECT_EQ(reversed->video().character_rom()[0], 0x40);
	EXPECT_EQ(reversed->video().character_rom()[1], 0x00);
	EXPECT_EQ(reversed->video().character_rom()[0x121], 0x1e);
	std::vector<uint8_t> upright(2048, 0);
	upright[0] = 0x01;
	auto unchanged = make_machine<Model::IIplus>(with_characters(upright));
	EXPECT_EQ(unchanged->video().character_rom()[0], 0x01);
}

TEST(AppleIIMachine, RAMWakesUpRandomFromTheInjectableSource) {
	Memory::seed_random(5);
	auto first = make_machine<Model::IIe>();
	Memory::seed_random(5);
	auto again = make_machine<Model::IIe>();
	auto other = make_machine<Model::IIe>();
	EXPECT_EQ(std::memcmp(first->ram(), again->ram(), 65536), 0);
	EXPECT_EQ(std::memcmp(first->aux_ram(), again->aux_ram(), 65536), 0);
	EXPECT_NE(std::memcmp(first->ram(), other->ram(), 65536), 0);
	EXPECT_NE(std::memcmp(first->ram(), first->aux_ram(), 65536), 0);
}

TEST(AppleIIMachine, OptionsTypingAndMedia) {
	auto machine = make_machine<Model::IIe>();

	// Options: the display type, and square pixels for the aspect ratio.
	auto options = machine->get_options();
	auto *const apple_options = dynamic_cast<Apple::II::Machine::Options *>(options.get());
	ASSERT_NE(apple_options, nullptr);
	EXPECT_EQ(apple_options->output, Configurable::Display::CompositeColour);
	EXPECT_FALSE(apple_options->use_square_pixels);
	apple_options->output = Configurable::Display::CompositeMonochrome;
	apple_options->use_square_pixels = true;
	machine->set_options(options);
	EXPECT_EQ(machine->get_display_type(), Outputs::Display::DisplayType::CompositeMonochrome);
	EXPECT_TRUE(machine->video().get_use_square_pixels());
	EXPECT_NEAR(machine->video().crt().modals().aspect_ratio, 343.0f / 243.0f, 1e-6f);
	machine->set_display_type(Outputs::Display::DisplayType::RGB);
	EXPECT_EQ(dynamic_cast<Apple::II::Machine::Options *>(machine->get_options().get())->output,
	          Configurable::Display::RGB);

	// Typing: printable ASCII only.
	EXPECT_FALSE(machine->can_type(31));
	EXPECT_TRUE(machine->can_type(32));
	EXPECT_TRUE(machine->can_type(126));
	EXPECT_FALSE(machine->can_type(127));
	EXPECT_TRUE(machine->key_query());
	EXPECT_FALSE(make_machine<Model::II>()->key_query());

	// Media: no card takes any yet, and the answer is still yes.
	EXPECT_TRUE(machine->insert_media(Analyser::Static::Media()));

	// The scan status counts 14 of the CRT's cycles a processor cycle: a frame of 262 rows of 912 of them.
	const double frame = 262.0 * 912.0 / 14.0;
	EXPECT_NEAR(machine->get_scan_status().field_duration, frame, 3.0);
	EXPECT_NEAR(machine->get_scaled_scan_status().field_duration, frame / 1020484.3201754387, 3e-6);
}
