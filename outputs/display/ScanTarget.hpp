#pragma once

#include <cstddef>
#include <cstdint>

#include "outputs/display/DisplayType.hpp"

// The boundary between an emulated video signal and whatever draws it. A CRT is the only producer: it
// describes the signal once in a Modals record, writes samples into memory the target hands out, opens
// and closes scans (straight beam runs between two end points) and announces retrace.
namespace Outputs::Display {

// The format of one sample as a machine writes it.
enum class InputDataType : int32_t {
	LUMINANCE1 = 0,              // 1 byte: 0 black, anything else full white.
	LUMINANCE8 = 1,              // 1 byte: 0..255.
	PHASE_LINKED_LUMINANCE8 = 2, // 4 bytes: one luminance per quarter of the colour cycle.
	LUMINANCE8_PHASE8 = 3,       // 2 bytes: luminance, then chroma phase.
	RED1_GREEN1_BLUE1 = 4,       // 1 byte: bit 2 red, bit 1 green, bit 0 blue.
	RED2_GREEN2_BLUE2 = 5,       // 1 byte: bits 5..4 red, 3..2 green, 1..0 blue.
	RED4_GREEN4_BLUE4 = 6,       // 2 bytes: red 0..15; green in bits 7..4, blue in bits 3..0.
	RED8_GREEN8_BLUE8 = 7,       // 4 bytes: red, green, blue, one unread byte.
};

// Bytes per sample of each input type; 0 for a value outside the enumeration.
constexpr size_t size_for_data_type(InputDataType type) {
	switch(type) {
	case InputDataType::LUMINANCE1:
	case InputDataType::LUMINANCE8:
	case InputDataType::RED1_GREEN1_BLUE1:
	case InputDataType::RED2_GREEN2_BLUE2:
		return 1;
	case InputDataType::LUMINANCE8_PHASE8:
	case InputDataType::RED4_GREEN4_BLUE4:
		return 2;
	case InputDataType::PHASE_LINKED_LUMINANCE8:
	case InputDataType::RED8_GREEN8_BLUE8:
		return 4;
	}
	return 0;
}

// How colour is encoded on the signal; selects a renderer's decoding matrix.
enum class ColourSpace : int32_t {
	YIQ = 0, // NTSC.
	YUV = 1, // PAL.
};

// In units of the whole scan area: 0..1 on each axis, origin top left.
struct Rect {
	float x = 0.0f, y = 0.0f, width = 1.0f, height = 1.0f;

	constexpr Rect() = default;
	constexpr Rect(float x_, float y_, float width_, float height_) : x(x_), y(y_), width(width_), height(height_) {}
	constexpr bool operator==(const Rect &) const = default;
};

class ScanTarget {
public:
	// The signal description, copied whole on every change.
	struct Modals {
		InputDataType input_data_type = InputDataType::LUMINANCE1;
		float unit_phase_offset = 0.0f;
		DisplayType display_type = DisplayType::SVideo;
		ColourSpace composite_colour_space = ColourSpace::YIQ;
		int32_t cycles_per_line = 0;
		int32_t clocks_per_pixel_divisor = 0;
		int32_t colour_cycle_numerator = 0;
		int32_t colour_cycle_denominator = 0;
		int32_t expected_vertical_lines = 0;
		Rect visible_area;
		float intended_gamma = 2.2f;
		float brightness = 1.0f;
		uint16_t output_scale_x = 0; // End-point x of the full visible width.
		uint16_t output_scale_y = 0; // End-point y of the full visible height.
		float aspect_ratio = 4.0f / 3.0f;
	};

	struct Scan {
		struct EndPoint {
			uint16_t x, y;
			// Sample index: relative to the latest begin_data as the CRT writes it; a buffering
			// target turns it into a write-area column.
			uint16_t data_offset;
			int16_t composite_angle; // 64 units per colour cycle.
			uint16_t cycles_since_end_of_horizontal_retrace;
		} end_points[2];
		uint8_t composite_amplitude; // Colour burst amplitude of the line; 0 for none.
	};
	static_assert(sizeof(Scan::EndPoint) == 10, "end points are uploaded as five packed 16-bit fields");

	enum class Event : int32_t {
		BeginHorizontalRetrace = 0,
		EndHorizontalRetrace = 1,
		BeginVerticalRetrace = 2,
		EndVerticalRetrace = 3,
	};

	// A consumer uses only the conjunction: both set means the target wants levelled scans.
	struct Preferences {
		bool levelled_scans_a = false;
		bool levelled_scans_b = false;
	};

	struct Delegate {
		virtual void receive_preferences(const Preferences &) = 0;

	protected:
		~Delegate() = default;
	};

	virtual ~ScanTarget() = default;

	virtual void set_modals(Modals) = 0;
	// Null when there is no room; the producer then skips that scan and must not rely on end_scan.
	virtual Scan *begin_scan() = 0;
	virtual void end_scan() = 0;
	// Room for required_length samples starting at a multiple of required_alignment, or null.
	virtual uint8_t *begin_data(size_t required_length, size_t required_alignment) = 0;
	virtual void end_data(size_t actual_length) = 0;
	virtual void abandon_output() = 0;
	virtual void submit() = 0;
	virtual void announce(Event event, bool is_visible, const Scan::EndPoint &location,
	                      uint8_t composite_amplitude) = 0;
	virtual void report_preferences(Delegate &delegate) = 0;

	// A run of output that is one whole scan: commits actual_length samples as end_data does, then hands
	// over the scan as begin_scan, a copy of `scan` into the room given and end_scan do. Most of a
	// picture's runs are such, so a target may take them in one step; it must leave itself exactly as
	// the three calls would.
	virtual void end_data_and_scan(size_t actual_length, const Scan &scan) {
		end_data(actual_length);
		if(Scan *const room = begin_scan()) {
			*room = scan;
			end_scan();
		}
	}
};

// Accepts anything, keeps nothing.
class NullScanTarget final : public ScanTarget {
public:
	void set_modals(Modals) override {}
	Scan *begin_scan() override { return nullptr; }
	void end_scan() override {}
	uint8_t *begin_data(size_t, size_t) override { return nullptr; }
	void end_data(size_t) override {}
	void abandon_output() override {}
	void submit() override {}
	void announce(Event, bool, const Scan::EndPoint &, uint8_t) override {}
	void report_preferences(Delegate &) override {}
	void end_data_and_scan(size_t, const Scan &) override {}

	static NullScanTarget singleton;
};

} // namespace Outputs::Display
