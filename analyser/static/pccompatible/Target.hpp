#pragma once

#include "analyser/static/Target.hpp"

#include <cstdint>

namespace Analyser::Static::PCCompatible {

// The processor class of the machine.
enum class Model : int32_t { XT, TurboXT, AT };

struct Target : public Analyser::Static::Target, public Reflection::StructImpl<Target> {
	enum class VideoAdaptor : int32_t { MDA, CGA };

	VideoAdaptor adaptor = VideoAdaptor::CGA;
	Model model = Model::TurboXT;

	Target() : Analyser::Static::Target(Analyser::Machine::PCCompatible) { declare_fields_once(); }

private:
	friend Reflection::StructImpl<Target>;
	void declare_fields(Declarer &declare) {
		Reflection::Enum::declare<VideoAdaptor>("VideoAdaptor", "MDA, CGA,");
		Reflection::Enum::declare<Model>("Model", "XT, TurboXT, AT");
		declare.declare_field(adaptor, "adaptor");
		declare.declare_field(model, "model");
		// An AT can still be set and built; it is only not offered.
		declare.restrict_enum_values(model, {int(Model::XT), int(Model::TurboXT)});
	}
};

} // namespace Analyser::Static::PCCompatible
