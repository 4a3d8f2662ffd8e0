#include "outputs/renderers/Gles3ScanTargetRenderer.hpp"
#include "session/BRMSession.hpp"

#include "analyser/static/CoreDefinition.hpp"
#include "machines/MachineForTarget.hpp"
#include "outputs/renderers/SoftwareScanTargetRenderer.hpp"
#include "session/RomFetcher.hpp"
#include "utility/Log.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vy_brm {

namespace {

// The directory that holds `path`: a path ending in a separator names the directory itself, and a
// name without any separator lies in the current directory.
std::string parent_of(const std::string &path) {
	const size_t separator = path.find_last_of('/');
	if(separator == std::string::npos) return ".";
	return separator ? path.substr(0, separator) : std::string("/");
}

// A number from an option's text as strtof reads it; text that reads as infinite or not a number is no
// valid setting and gives the fallback.
float option_number(const std::string &text, float fallback) {
	const float value = strtof(text.c_str(), nullptr);
	return std::isfinite(value) ? value : fallback;
}

std::string joined(const std::vector<std::string> &entries, const char *separator) {
	std::string text;
	for(size_t c = 0; c < entries.size(); ++c) {
		if(c) text += separator;
		text += entries[c];
	}
	return text;
}

} // namespace

void BRMSession::apply_output_parameters() {
	if(!renderer_) return;
	// New parameters may resize or clear the renderer's picture: take the frame out of it first.
	settle_frame();
	int width = 640, height = 480;
	if(descriptor_.output_width > 0 && descriptor_.output_height > 0) {
		width = descriptor_.output_width;
		height = descriptor_.output_height;
	} else if(descriptor_.fps <= 51.0) {
		width = 768;
		height = 576;
	}
	const std::string resolution = option_value("output_resolution", "native");
	if(resolution == "720p") {
		width = 960;
		height = 720;
	} else if(resolution == "1080p") {
		// Four by three at the host's 1080-line setting, as the picture is never stretched.
		width = 1280;
		height = 960;
	}
	const float gamma = std::clamp(option_number(option_value("crt_gamma", "2.2"), 2.2f), 1.0f, 3.5f);
	const float brightness_option = option_number(option_value("crt_brightness", "100"), 100.0f);
	const float brightness = brightness_option < 25.0f ? 0.25f : std::min(brightness_option, 200.0f) / 100.0f;
	renderer_->set_output_parameters(width, height, gamma, brightness);
}

int BRMSession::build_and_attach_machine_locked() {
	set_last_error({});
	missing_roms_.clear();
	empty_ring();
	detach_and_destroy_machine();

	if(!renderer_) {
		// The GPU renderer when an EGL context with OpenGL ES 3 can be had; the software one always can.
		renderer_ = make_gles_scan_target();
		if(!renderer_) renderer_ = make_software_scan_target();
		Log::info("core=%s scan_target=%s", descriptor_.id ? descriptor_.id : "brm",
		          renderer_ ? renderer_->renderer_name() : "none");
		apply_output_parameters();
	}

	const auto fail = [&](const std::string &text) {
		set_last_error(text);
		if(services_.message)
			services_.message(services_.owner, 3, descriptor_.id ? descriptor_.id : "brm", text.c_str());
		return -1;
	};

	// Nothing a machine's construction throws may leave the session: media and file errors, allocation
	// failures and anything else are reported as a machine that could not be made.
	std::unique_ptr<Machine::DynamicMachine> machine;
	Machine::Error error = Machine::Error::None;
	std::vector<std::string> missing;
	try {
		auto target = make_session_target();
		if(!target) {
			if(last_error_.empty()) set_last_error("Unsupported BRM target machine.");
			return -1;
		}

		RomIndex index;
		if(!system_dir_.empty()) {
			const std::string parent = parent_of(system_dir_);
			build_rom_index(index, system_dir_, 1);
			build_rom_index(index, parent + "/brm_shared", 1);
			build_rom_index(index, parent.empty() ? std::string() : parent, 0);
		}
		if(!shared_rom_base_.empty()) build_rom_index(index, shared_rom_base_ + "/brm_shared", 1);

		const ROMMachine::ROMFetcher fetcher = make_rom_fetcher(index, missing);

		// A console with no cartridge and nothing of its own to run would show nothing at all: it is not
		// built, and the last error says why.
		const Analyser::Static::MediaChecks &checks = descriptor_.target_rules->media;
		const bool nothing_mounted =
		    std::all_of(bays_.begin(), bays_.end(), [](const MediaBay &bay) { return bay.path.empty(); });
		if(nothing_mounted && checks.runs_without_medium && !checks.runs_without_medium(*target, fetcher)) {
			set_last_error(checks.no_medium ? checks.no_medium : "");
			return -1;
		}

		machine = Machine::create_for_target(target.get(), fetcher, &error);
	} catch(const std::exception &exception) {
		Log::error("machine build failed: %s", exception.what());
		machine.reset();
		error = Machine::Error::ROMError;
	} catch(...) {
		machine.reset();
		error = Machine::Error::ROMError;
	}

	if(!machine || error != Machine::Error::None) {
		if(error == Machine::Error::MissingROMs) {
			missing_roms_ = missing;
			const std::string listed = missing_roms_.empty()
			                               ? std::string("check Emulation System Files for ") + descriptor_.id
			                               : joined(missing_roms_, "; ");
			return fail(std::string("Missing required ROM file(s) for ") + descriptor_.display_name + ": " + listed);
		}
		if(error == Machine::Error::UnsupportedMachine) {
			// The core is in the catalogue, but its machine is not built into this library yet.
			return fail(std::string("The ") + descriptor_.display_name +
			            " machine is not part of this build yet, so this core cannot start.");
		}
		return fail("Failed to initialize BRM machine (error " + std::to_string(int(error)) + ").");
	}

	machine_ = std::move(machine);
	if(auto *const producer = machine_->scan_producer()) producer->set_scan_target(renderer_->scan_target());

	if(has_option("sample_rate")) {
		const long rate = strtol(option_value("sample_rate", "44100").c_str(), nullptr, 10);
		if(rate >= 22050 && rate <= 96000) output_sample_rate_ = int32_t(rate);
	} else {
		output_sample_rate_ = create_sample_rate_ > 0 ? create_sample_rate_ : 44100;
	}

	if(auto *const audio = machine_->audio_producer()) {
		if(auto *const speaker = audio->get_speaker()) {
			speaker->set_output_rate(float(output_sample_rate_.load()), 256, true);
			speaker->set_output_volume(1.0f);
			speaker->set_delegate(this);
		}
	}
	if(auto *const source = machine_->activity_source()) source->set_activity_observer(this);
	apply_session_options();
	if(auto *const timed = machine_->timed_machine()) timed->set_speed_multiplier(speed_ > 0.0f ? speed_ : 4.0f);
	return 0;
}

} // namespace vy_brm
