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

// The whole options record of a machine whose only choice is its display: `initial` is the display it
// starts with and `offered` the ones it lists (every display where none is named).
template <Display initial, Display... offered>
class DisplayOptions : public Reflection::StructImpl<DisplayOptions<initial, offered...>>,
                       public Options::Display<DisplayOptions<initial, offered...>> {
public:
	DisplayOptions() : Options::Display<DisplayOptions>(initial) { this->declare_fields_once(); }

private:
	friend Reflection::StructImpl<DisplayOptions>;
	void declare_fields(typename Reflection::StructImpl<DisplayOptions>::Declarer &declare) {
		this->declare_display_option(declare);
		if constexpr(sizeof...(offered) > 0) declare.restrict_enum_values(this->output, {int(offered)...});
	}
};

// The same with the choice of loading media faster than the machine would, on from the start where
// `quick_load` says.
template <Display initial, bool quick_load, Display... offered>
class DisplayQuickLoadOptions : public Reflection::StructImpl<DisplayQuickLoadOptions<initial, quick_load, offered...>>,
                                public Options::Display<DisplayQuickLoadOptions<initial, quick_load, offered...>>,
                                public Options::QuickLoad<DisplayQuickLoadOptions<initial, quick_load, offered...>> {
public:
	DisplayQuickLoadOptions()
	    : Options::Display<DisplayQuickLoadOptions>(initial), Options::QuickLoad<DisplayQuickLoadOptions>(quick_load) {
		this->declare_fields_once();
	}

private:
	friend Reflection::StructImpl<DisplayQuickLoadOptions>;
	void declare_fields(typename Reflection::StructImpl<DisplayQuickLoadOptions>::Declarer &declare) {
		this->declare_display_option(declare);
		this->declare_quickload_option(declare);
		if constexpr(sizeof...(offered) > 0) declare.restrict_enum_values(this->output, {int(offered)...});
	}
};

} // namespace Configurable
