#pragma once

#include "outputs/display/DisplayType.hpp"
#include "reflection/Struct.hpp"

#include <cstdint>

namespace Configurable {

// The display choice as options records carry it; numbered as Outputs::Display::DisplayType.
enum class Display : int32_t {
	RGB = 0,
	SVideo = 1,
	CompositeColour = 2,
	CompositeMonochrome = 3,
};

// One-to-one for the four members in both directions; anything else becomes RGB.
constexpr Outputs::Display::DisplayType to_display_type(Display display) {
	const auto value = int32_t(display);
	return (value >= 0 && value <= 3) ? Outputs::Display::DisplayType(value) : Outputs::Display::DisplayType::RGB;
}

constexpr Display to_display(Outputs::Display::DisplayType type) {
	const auto value = int32_t(type);
	return (value >= 0 && value <= 3) ? Display(value) : Display::RGB;
}

// Option mixins: each options record derives from StructImpl of itself and then from the mixins it
// uses; its declare_fields calls each mixin's registration with the declarer it was given.
namespace Options {

template <typename Owner> class Display {
public:
	Configurable::Display output;

protected:
	explicit Display(Configurable::Display initial) : output(initial) {}

	void declare_display_option(typename Reflection::StructImpl<Owner>::Declarer &declare) {
		declare.declare_field(output, "display");
		Reflection::Enum::declare<Configurable::Display>("Display",
		                                                 "RGB, SVideo, CompositeColour, CompositeMonochrome");
	}
};

template <typename Owner> class QuickLoad {
public:
	bool quick_load;

protected:
	explicit QuickLoad(bool initial) : quick_load(initial) {}

	void declare_quickload_option(typename Reflection::StructImpl<Owner>::Declarer &declare) {
		declare.declare_field(quick_load, "accelerate_media_loading");
	}
};

template <typename Owner> class DynamicCrop {
public:
	bool dynamic_crop;

protected:
	explicit DynamicCrop(bool initial) : dynamic_crop(initial) {}

	void declare_dynamic_crop_option(typename Reflection::StructImpl<Owner>::Declarer &declare) {
		declare.declare_field(dynamic_crop, "select_visible_area_dynamically");
	}
};

template <typename Owner> class QuickBoot {
public:
	bool quick_boot;

protected:
	explicit QuickBoot(bool initial) : quick_boot(initial) {}

	void declare_quick_boot_option(typename Reflection::StructImpl<Owner>::Declarer &declare) {
		declare.declare_field(quick_boot, "shorten_machine_startup");
	}
};

} // namespace Options

} // namespace Configurable
