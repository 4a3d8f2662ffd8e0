#pragma once

// What the cores of the catalogue share: short names for the bay kinds and option types their rows use,
// the display choices several of them offer, and the rows that end every core's options.

#include "analyser/static/CoreDefinition.hpp"

#include <iterator>

// One row per line reads as the table it is.
// clang-format off

namespace vy_brm::core_rows {

inline constexpr auto Floppy = MediaBayKind::Floppy;
inline constexpr auto HDD = MediaBayKind::HDD;
inline constexpr auto Cartridge = MediaBayKind::Cartridge;
inline constexpr auto Tape = MediaBayKind::Tape;
inline constexpr auto HostDirectory = MediaBayKind::HostDirectory;

inline constexpr auto Bool = OptionType::Bool;
inline constexpr auto Enum = OptionType::Enum;
inline constexpr auto Int = OptionType::Int;

inline constexpr int32_t Reset = 1;
inline constexpr int32_t Live = 0;

// MARK: - Display choices.

inline constexpr OptionChoice display_rgb_composite_mono_choices[] = {
	{"rgb", "RGB (Sharp)"},
	{"composite_colour", "Composite Colour"},
	{"composite_mono", "Composite Monochrome"},
};
inline constexpr OptionChoice display_rgb_composite_choices[] = {
	{"rgb", "RGB (Sharp)"},
	{"composite_colour", "Composite Colour"},
};
inline constexpr OptionChoice display_svideo_composite_choices[] = {
	{"svideo", "S-Video"},
	{"composite_colour", "Composite Colour"},
};
inline constexpr OptionChoice display_any_choices[] = {
	{"rgb", "RGB (Sharp)"},
	{"svideo", "S-Video"},
	{"composite_colour", "Composite Colour"},
	{"composite_mono", "Composite Monochrome"},
};

// MARK: - The rows that end every core's options, in this order.

inline constexpr OptionChoice output_resolution_choices[] = {
	{"native", "Native CRT (640x480 / 768x576)"},
	{"720p", "HD 720p (960x720)"},
	{"1080p", "Full HD (1280x960)"},
};
inline constexpr OptionInfo output_resolution_row = {"output_resolution", "Output Resolution",
	"Internal CRT scan-target render resolution.",
	"Video & CRT", Enum, "native", 0, 0, 0, Live, output_resolution_choices, std::size(output_resolution_choices)};

inline constexpr OptionChoice aspect_mode_choices[] = {
	{"auto", "Auto (System DAR)"},
	{"4:3", "4:3 CRT"},
	{"1:1", "1:1 Square Pixels"},
	{"stretch", "Stretch to Fill"},
};
inline constexpr OptionInfo aspect_mode_row = {"aspect_mode", "Aspect Ratio",
	"Presentation aspect ratio override.",
	"Video & CRT", Enum, "auto", 0, 0, 0, Live, aspect_mode_choices, std::size(aspect_mode_choices)};

inline constexpr OptionInfo crt_brightness_row = {"crt_brightness", "CRT Brightness",
	"CRT beam brightness percentage (50-150%).",
	"Video & CRT", Int, "100", 50, 150, 5, Live, nullptr, 0};

inline constexpr OptionChoice crt_gamma_choices[] = {
	{"1.8", "1.8 (Bright)"},
	{"2.0", "2.0"},
	{"2.2", "2.2 (Standard CRT)"},
	{"2.4", "2.4 (Deep)"},
};
inline constexpr OptionInfo crt_gamma_row = {"crt_gamma", "CRT Gamma",
	"Target CRT output gamma curve.",
	"Video & CRT", Enum, "2.2", 0, 0, 0, Live, crt_gamma_choices, std::size(crt_gamma_choices)};

inline constexpr OptionChoice sample_rate_choices[] = {
	{"22050", "22050 Hz"},
	{"44100", "44100 Hz"},
	{"48000", "48000 Hz"},
};
inline constexpr OptionInfo sample_rate_row = {"sample_rate", "Audio Sample Rate",
	"Audio synthesis output sample rate.",
	"Audio", Enum, "44100", 0, 0, 0, Reset, sample_rate_choices, std::size(sample_rate_choices)};

} // namespace vy_brm::core_rows

// clang-format on
