#include "session/BRMSession.hpp"
#include "session/ReadOnlyDiskWrapper.hpp"

#include "analyser/static/CoreDefinition.hpp"
#include "analyser/static/MediaHeuristics.hpp"
#include "session/MediaFiles.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace vy_brm {

namespace fs = std::filesystem;

namespace {

// A decimal integer as strtol reads it, with 0 for text that starts otherwise.
long decimal_value(const std::string &text) { return strtol(text.c_str(), nullptr, 10); }

} // namespace

// MARK: - Creation.

BRMSession::BRMSession(const CoreDefinition &descriptor, const HostServices *services) : descriptor_(descriptor) {
	if(services) services_ = *services;
}

BRMSession::~BRMSession() {
	stop();
	std::lock_guard lock(lock_);
	renderer_.reset();
}

BRMSession *BRMSession::create(const CoreDefinition &descriptor, const CreateParams *params,
                               const HostServices *services) {
	if(!params) return nullptr;
	auto session = std::make_unique<BRMSession>(descriptor, services);
	const auto copy = [](const char *text, std::string &into) {
		if(text) into = text;
	};
	copy(params->media_path, session->media_path_);
	copy(params->host_text_2, session->host_text_2_);
	copy(params->host_text_3, session->host_text_3_);
	copy(params->system_dir, session->system_dir_);
	copy(params->shared_rom_base, session->shared_rom_base_);

	session->create_sample_rate_ = params->sample_rate > 0 ? params->sample_rate : 44100;
	session->output_sample_rate_ = session->create_sample_rate_;
	session->muted_ = params->mute != 0;

	for(uint32_t c = 0; c < descriptor.option_count; ++c) {
		const OptionInfo &option = descriptor.options[c];
		if(option.key && option.default_value) session->options_[option.key] = option.default_value;
	}
	if(params->options_json) {
		std::unordered_map<std::string, std::string> host_options;
		parse_options_json(params->options_json, host_options);
		for(const auto &[key, value] : host_options) {
			session->options_[key] = value;
			session->explicit_options_.insert(key);
		}
		if(session->has_option("sample_rate")) {
			const long rate = decimal_value(session->option_value("sample_rate", "44100"));
			if(rate >= 22050 && rate <= 96000) session->output_sample_rate_ = int32_t(rate);
		}
	}

	for(uint32_t c = 0; c < descriptor.bay_count; ++c) {
		MediaBay bay;
		bay.id = descriptor.bays[c].id ? descriptor.bays[c].id : "";
		bay.kind = descriptor.bays[c].kind;
		bay.number = size_t(std::count_if(session->bays_.begin(), session->bays_.end(),
		                                  [&](const MediaBay &other) { return other.kind == bay.kind; }));
		session->bays_.push_back(std::move(bay));
	}

	if(params->media_json) {
		std::unordered_map<std::string, std::string> media;
		parse_options_json(params->media_json, media);
		for(auto &bay : session->bays_) {
			const auto found = media.find(bay.id);
			std::optional<Analyser::Static::Media> read;
			if(found != media.end() && !found->second.empty() && session->medium_is_usable(bay, found->second, &read)) {
				bay.path = found->second;
				bay.medium_read_only = read && cannot_be_written(*read);
			}
		}
	}

	const bool any_mounted = std::any_of(session->bays_.begin(), session->bays_.end(),
	                                     [](const MediaBay &bay) { return !bay.path.empty(); });
	if(!session->media_path_.empty() && !any_mounted) {
		std::vector<fs::path> candidates;
		std::error_code error;
		const fs::file_type type = fs::status(session->media_path_, error).type();
		if(!error && type == fs::file_type::regular) {
			candidates.emplace_back(session->media_path_);
		} else if(!error && type == fs::file_type::directory) {
			collect_media_files(session->media_path_, candidates);
		}
		const Analyser::Static::MediaChecks media_checks =
		    descriptor.target_rules ? descriptor.target_rules->media : Analyser::Static::MediaChecks{};
		const bool vets_media = media_checks.session_needs_medium && media_checks.passes;
		for(const auto &candidate : candidates) {
			std::string extension = candidate.extension().string();
			if(!extension.empty() && extension.front() == '.') extension.erase(0, 1);
			extension = lower_ascii(extension);
			// The file the host gave, rather than one of a folder's, is told of as a mount would be when
			// no bay takes it.
			const auto tell = [&](const std::string &refusal) {
				if(type != fs::file_type::regular || refusal.empty()) return;
				session->set_last_error(refusal);
				const HostServices &told = session->services_;
				if(told.message) told.message(told.owner, 3, descriptor.id, refusal.c_str());
			};
			// A family that must vet its media (a console whose cartridges are raw dumps) takes only
			// files that pass; a ".bin" file must show itself to be one.
			if(std::string vetted_error;
			   vets_media && !media_checks.passes(candidate, extension == "bin", &vetted_error)) {
				tell(mount_refusal(candidate.string(), {},
				                   !vetted_error.empty() ? vetted_error
				                                         : std::string("it is not a medium that ") +
				                                               descriptor.display_name + " can use"));
				continue;
			}
			// The first free bay that lists the extension and takes the file: a program file that is no
			// cartridge goes on to the tape deck.
			std::string refusal;
			bool placed = false;
			for(size_t c = 0; c < session->bays_.size() && c < descriptor.bay_count && !placed; ++c) {
				MediaBay &bay = session->bays_[c];
				std::optional<Analyser::Static::Media> read;
				if(!bay.path.empty() || !extension_in_list(extension, descriptor.bays[c].extensions)) continue;
				std::string why = session->refusal_of(bay, candidate.string(), &read);
				if(why.empty()) {
					bay.path = candidate.string();
					bay.medium_read_only = read && cannot_be_written(*read);
					placed = true;
				} else if(refusal.empty()) {
					refusal = mount_refusal(candidate.string(), bay.id, why);
				}
			}
			if(!placed) tell(refusal);
		}
	}

	session->display_aspect_ = descriptor.aspect;
	return session.release();
}

bool BRMSession::has_option(const char *key) const { return key && explicit_options_.count(key); }

std::string BRMSession::option_value(const char *key, const char *fallback) const {
	const auto found = key ? options_.find(key) : options_.end();
	if(found != options_.end()) return found->second;
	return fallback ? fallback : "";
}

bool BRMSession::is_cartridge_console() const { return descriptor_.capabilities & CoreCapability::CartridgeConsole; }

double BRMSession::frames_per_second() const { return descriptor_.fps > 1.0 ? descriptor_.fps : 60.0; }

void BRMSession::post_event(const char *topic, const std::string &json) const {
	if(services_.event) services_.event(services_.owner, topic, json.c_str());
}

// MARK: - Lifecycle and pacing.

int BRMSession::run_one_frame() {
	auto *const timed = machine_ ? machine_->timed_machine() : nullptr;
	if(!timed) return -1;
	timed->run_for(1.0 / frames_per_second());
	timed->flush_output(MachineTypes::TimedMachine::Video | MachineTypes::TimedMachine::Audio);
	// The frame's sound is filtered on the speaker's worker; waiting for it here puts every full block
	// of the frame in the ring before the host can ask, so a host that reads what a run produced finds
	// it there rather than a shortfall padded with silence.
	if(auto *const audio = machine_->audio_producer()) {
		if(auto *const speaker = audio->get_speaker()) speaker->wait_until_delivered();
	}
	if(!renderer_) return 0;

	int width = 0, height = 0;
	double aspect = descriptor_.aspect;
	// A renderer that keeps its picture draws it in place; it is copied out only when the host asks for it.
	std::vector<uint8_t> *const kept = renderer_->kept_frame();
	if(!renderer_->render_frame(kept ? *kept : pixels_, &width, &height, &aspect) || width <= 0 || height <= 0)
		return 0;
	frame_pending_ = kept != nullptr;
	frame_width_ = width;
	frame_height_ = height;

	const std::string mode = option_value("aspect_mode", "auto");
	if(mode == "4:3") {
		display_aspect_ = 4.0 / 3.0;
	} else if(mode == "1:1") {
		display_aspect_ = double(width) / double(height);
	} else if(mode == "stretch") {
		display_aspect_ = 0.0;
	} else {
		display_aspect_ = (aspect > 0.25 && aspect < 4.0) ? aspect : 4.0 / 3.0;
	}
	++frame_generation_;
	return 0;
}

int BRMSession::start() {
	std::lock_guard lock(lock_);
	const int built = build_and_attach_machine_locked();
	if(built) return built;
	started_ = true;
	paused_ = false;
	run_one_frame();
	post_event("emu_media_state", media_state_json_locked());
	return 0;
}

void BRMSession::detach_and_destroy_machine() {
	if(!machine_) return;
	// Nothing of the old machine may reach the session once it goes: a late audio block would land in
	// a ring that was just emptied, a late activity report in bays that now describe another machine.
	if(auto *const audio = machine_->audio_producer()) {
		if(auto *const speaker = audio->get_speaker()) speaker->set_delegate(nullptr);
	}
	if(auto *const source = machine_->activity_source()) source->set_activity_observer(nullptr);

	// The drives write back what they still hold as the machine goes; the bays' disks are kept until
	// that is done, so that a save that failed is still told of, as a failure during the run would be.
	std::vector<std::shared_ptr<BayDiskLink>> disks;
	for(const auto &bay : bays_) {
		for(const auto &handed : bay.handed_out) {
			if(auto link = handed.lock()) disks.push_back(std::move(link));
		}
	}
	machine_.reset();
	for(const auto &disk : disks)
		disk->wait_for_write_back();
	report_write_back_failures_locked();
	forget_activity();
}

void BRMSession::empty_ring() {
	std::lock_guard audio(audio_lock_);
	ring_read_ = ring_write_ = ring_fill_ = 0;
}

void BRMSession::stop() {
	std::lock_guard lock(lock_);
	started_ = false;
	detach_and_destroy_machine();
	empty_ring();
}

int BRMSession::reset(int kind) {
	std::lock_guard lock(lock_);
	if(kind != 0 || !machine_) return build_and_attach_machine_locked();
	if(auto *const resettable = machine_->soft_resettable()) {
		resettable->soft_reset();
		return 0;
	}
	// A console without a reset of its own has the Reset switch on its front panel: it is held for a frame.
	if(auto *const console = machine_->console_switches()) {
		using Switch = MachineTypes::ConsoleSwitches::Switch;
		console->set_switch_is_enabled(Switch::Reset, true);
		run_one_frame();
		console->set_switch_is_enabled(Switch::Reset, false);
		return 0;
	}
	return build_and_attach_machine_locked();
}

void BRMSession::set_paused(bool paused) {
	std::lock_guard lock(lock_);
	paused_ = paused;
}

void BRMSession::set_speed(float speed) {
	// An infinite or undefined speed is no setting at all: the machine keeps the speed it has.
	if(!std::isfinite(speed)) return;
	std::lock_guard lock(lock_);
	speed_ = speed <= 0.0f ? 4.0f : std::clamp(speed, 0.25f, 8.0f);
	if(auto *const timed = machine_ ? machine_->timed_machine() : nullptr) timed->set_speed_multiplier(speed_);
}

int BRMSession::step_frame() {
	std::lock_guard lock(lock_);
	if(!started_ || !machine_) return -1;
	return run_one_frame();
}

int BRMSession::run_for(double seconds) {
	std::lock_guard lock(lock_);
	if(!started_ || !machine_ || paused_ || !std::isfinite(seconds) || seconds <= 0.0) return 0;
	const double period = 1.0 / frames_per_second();
	accumulator_ += std::min(seconds, 0.1);
	int frames = 0;
	while(accumulator_ >= period * 0.5 && frames < 4) {
		if(run_one_frame()) break;
		accumulator_ = std::max(accumulator_ - period, 0.0);
		++frames;
	}
	report_write_back_failures_locked();
	return frames;
}

// Disks are written back on their own workers as the emulated drives finish with them; a save that
// failed is told to the host here, on the thread that runs the machine, as an error message naming
// the bay's file.
void BRMSession::report_write_back_failures_locked() {
	for(auto &bay : bays_)
		report_write_back_failures_locked(bay);
}

void BRMSession::report_write_back_failures_locked(const MediaBay &bay) {
	for(const auto &handed : bay.handed_out) {
		const auto link = handed.lock();
		if(!link) continue;
		const std::string failures = link->take_write_back_failures();
		if(failures.empty() || !services_.message) continue;
		const std::string text = "Couldn't save " + bay.path + ": " + failures;
		services_.message(services_.owner, 3, descriptor_.id ? descriptor_.id : "brm", text.c_str());
	}
}

double BRMSession::accumulated_time() const {
	std::lock_guard lock(lock_);
	return accumulator_;
}

// MARK: - Audio.

void BRMSession::speaker_did_complete_buffer(Outputs::Speaker::Speaker *, const std::vector<int16_t> &samples) {
	const size_t frames = samples.size() / 2;
	if(!frames) return;
	std::lock_guard audio(audio_lock_);
	// Only the newest RingFrames of a block can survive; skip straight to them.
	const size_t skipped = frames > RingFrames ? frames - RingFrames : 0;
	const size_t count = frames - skipped;
	// A full ring loses its oldest frames to the new ones.
	const size_t overflow = ring_fill_ + count > RingFrames ? ring_fill_ + count - RingFrames : 0;
	ring_read_ = (ring_read_ + overflow) & RingMask;
	ring_fill_ = ring_fill_ - overflow + count;
	// Copied in at most two pieces: up to the ring's end, then from its start.
	const int16_t *source = samples.data() + skipped * 2;
	size_t left = count;
	while(left) {
		const size_t piece = std::min(left, RingFrames - ring_write_);
		std::copy(source, source + piece * 2, ring_.begin() + ptrdiff_t(ring_write_ * 2));
		source += piece * 2;
		left -= piece;
		ring_write_ = (ring_write_ + piece) & RingMask;
	}
}

int BRMSession::read_audio(int16_t *out, int frames) {
	if(!out || frames <= 0) return 0;
	const float volume = volume_;
	const float gain = (muted_ || paused_ || volume < 0.0f) ? 0.0f : std::min(volume, 1.0f);

	std::lock_guard audio(audio_lock_);
	const size_t taken = std::min(ring_fill_, size_t(frames));
	for(size_t frame = 0; frame < taken; ++frame) {
		for(size_t channel = 0; channel < 2; ++channel) {
			const float scaled = std::round(float(ring_[ring_read_ * 2 + channel]) * gain);
			out[frame * 2 + channel] = int16_t(std::clamp(scaled, -32768.0f, 32767.0f));
		}
		ring_read_ = (ring_read_ + 1) & RingMask;
	}
	ring_fill_ -= taken;
	if(taken < size_t(frames)) std::fill(out + taken * 2, out + size_t(frames) * 2, int16_t(0));
	return int(taken);
}

size_t BRMSession::audio_fill() const {
	std::lock_guard audio(audio_lock_);
	return ring_fill_;
}

int BRMSession::get_audio_format(CoreAudioFormat &out) const {
	const int32_t rate = output_sample_rate_ > 0 ? int32_t(output_sample_rate_) : 44100;
	out.sample_rate = rate;
	out.channels = 2;
	out.sample_format = 1;
	out.frames_per_video_frame = int32_t(std::lround(double(rate) / frames_per_second()));
	return 0;
}

void BRMSession::set_volume(float volume) { volume_ = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f); }

// MARK: - Video.

void BRMSession::settle_frame() {
	if(!frame_pending_) return;
	if(auto *const kept = renderer_ ? renderer_->kept_frame() : nullptr) pixels_ = *kept;
	frame_pending_ = false;
}

int BRMSession::get_video_frame(CoreVideoFrame &out) {
	std::lock_guard lock(lock_);
	settle_frame();
	out = {};
	out.pixels = pixels_.empty() ? nullptr : pixels_.data();
	out.width = frame_width_;
	out.height = frame_height_;
	out.stride = frame_width_ * 4;
	out.format = 1;
	out.aspect = display_aspect_;
	out.generation = frame_generation_;
	return out.pixels ? 0 : -1;
}

int BRMSession::copy_frame(void *destination, size_t length, int *width, int *height) {
	if(!width || !height) return -1;
	std::lock_guard lock(lock_);
	*width = frame_width_;
	*height = frame_height_;
	// A frame not yet fetched is copied straight from the renderer's picture.
	const std::vector<uint8_t> *const kept = frame_pending_ && renderer_ ? renderer_->kept_frame() : nullptr;
	const std::vector<uint8_t> &pixels = kept ? *kept : pixels_;
	const size_t size = pixels.size();
	if(destination && size >= 1 && size <= length) memcpy(destination, pixels.data(), size);
	return int(size);
}

} // namespace vy_brm
