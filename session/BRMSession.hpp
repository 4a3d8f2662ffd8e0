#pragma once

// One emulation session of one core: the machine it runs, the renderer the machine draws into, the
// session's options, its media bays, a ring of output audio and the last rendered frame.
//
// Locking: the session lock guards everything but the audio ring, which has a lock of its own so that
// the speaker's worker and the host's audio thread never wait for a frame to finish. The only nesting is
// session lock, then audio lock. Volume, mute, pause and the output rate are single atomic values that
// read_audio and the audio format read without any lock.

#include "activity/Observer.hpp"
#include "analyser/static/Media.hpp"
#include "analyser/static/StaticAnalyser.hpp"
#include "analyser/static/Target.hpp"
#include "machines/DynamicMachine.hpp"
#include "machines/MediaTarget.hpp"
#include "outputs/renderers/ScanTargetRenderer.hpp"
#include "outputs/speaker/Speaker.hpp"
#include "plugin/HostInterface.hpp"
#include "session/JsonText.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vy_brm {

struct CoreDefinition;
class BayDiskLink;

struct MediaBay {
	std::string id;
	MediaBayKind kind = MediaBayKind::Floppy;
	// Its place among the core's bays of its kind, which is the machine's drive (deck, slot) it stands
	// for: fdd0 is disk drive 0, fdd1 disk drive 1.
	size_t number = 0;
	std::string path; // empty: nothing mounted
	bool read_only = false;
	// Whether what the bay holds cannot be written whatever the bay's own protection: an image in a format
	// whose reader never writes back. The bay then reports itself read-only.
	bool medium_read_only = false;
	bool led = false;
	// The disks of this bay that machines were given, so that an eject can take them back.
	std::vector<std::weak_ptr<BayDiskLink>> handed_out;
};

// The ROM files found for one build: by CRC-32 of the contents and by lower-cased file name.
struct RomIndex {
	std::unordered_map<uint32_t, std::string> by_crc;
	std::unordered_map<std::string, std::string> by_name;
};

// The media of every mounted bay whose file exists, in bay order: of each bay's file the one medium its
// drive (deck, slot) takes, as `machine`'s analysis chose it, each disk placed in its bay's drive, disks
// of read-only bays protected and every disk linked to its bay. `read` holds, by bay, the media already
// read from a bay's file, which are taken as they are rather than read again.
Analyser::Static::Media collect_bay_media(std::vector<MediaBay> &bays, Analyser::Machine machine,
                                          std::vector<std::optional<Analyser::Static::Media>> read = {});

// The media of one look at a bay's file for `machine`: those of analysis's target for that machine where
// it proposed one holding a medium of the bay's kind, else everything the file opens as.
Analyser::Static::Media bay_media_of(const MediaBay &bay, Analyser::Static::Analysis &analysis,
                                     Analyser::Machine machine);

// What the host is told of a file a bay (or, unnamed, the session) turned away, and why: one sentence.
std::string mount_refusal(const std::string &path, const std::string &bay, const std::string &why);

// The machine's drive, deck or slot that a bay stands for.
MachineTypes::MediaSlot slot_of(const MediaBay &bay);

// Puts each disk of `media` behind a link that the bay can take back.
void link_disks(MediaBay &bay, Analyser::Static::Media &media);

// Whether `media` hold disks and none of them can be written.
bool cannot_be_written(const Analyser::Static::Media &media);

// Replaces, in place, each writable disk of `media` by a read-only view of it.
void protect_media(Analyser::Static::Media &media);

class BRMSession final : public Outputs::Speaker::Speaker::Delegate, public Activity::Observer {
public:
	static constexpr size_t RingFrames = 32768;
	static constexpr size_t RingMask = RingFrames - 1;

	BRMSession(const CoreDefinition &descriptor, const HostServices *services);
	~BRMSession() override;

	// MARK: - Creation.
	static BRMSession *create(const CoreDefinition &descriptor, const CreateParams *params,
	                          const HostServices *services);
	bool has_option(const char *key) const;
	std::string option_value(const char *key, const char *fallback) const;

	// MARK: - Lifecycle and pacing.
	int start();
	void stop();
	int reset(int kind);
	void set_paused(bool paused);
	void set_speed(float speed);
	int step_frame();
	int run_for(double seconds);

	// MARK: - Audio and video.
	void speaker_did_complete_buffer(Outputs::Speaker::Speaker *, const std::vector<int16_t> &samples) override;
	void speaker_input_rate_did_change(Outputs::Speaker::Speaker *) override {}
	int get_audio_format(CoreAudioFormat &out) const;
	int read_audio(int16_t *out, int frames);
	void set_volume(float volume);
	void set_mute(bool mute) { muted_ = mute; }
	int get_video_frame(CoreVideoFrame &out);
	int copy_frame(void *destination, size_t length, int *width, int *height);

	// MARK: - Input.
	void send_input(const CoreInputRecord &record);
	void release_all_input();
	// For a host that types by pressing keys: the USB HID usages that, held together, put `character`
	// into the machine as it stands (their count, of which at most `capacity` are written; 0 when it
	// has no key for it, -1 without a keyboard), and whether it is still typing text of its own (1, 0,
	// or -1 without a keyboard).
	int host_usages_for(char32_t character, uint32_t *usages, int capacity);
	// The usages to press and release on their own before those of `character` (a caps-lock key, say),
	// counted and written likewise; and how many frames a key must stay up before the machine takes it
	// again (-1 without a keyboard).
	int host_usages_before(char32_t character, uint32_t *usages, int capacity);
	int key_release_frames();
	int machine_is_typing();

	// MARK: - Media bays.
	int mount_media(const char *bay, const char *path, bool read_only);
	int eject_media(const char *bay);
	int set_write_protect(const char *bay, bool protect);
	int list_bays(BayListEntry *out, int capacity);
	int media_state_json(char *out, size_t size);
	std::string media_state_json_locked() const;
	void set_led_status(std::string_view name, bool lit) override;
	void set_drive_motor_status(std::string_view name, bool on) override;

	// MARK: - Options, status and errors.
	int set_option(const char *key, const char *value);
	int get_option(const char *key, char *out, size_t size);
	int status_json(char *out, size_t size);
	int save_or_load_state();
	const char *last_error();

	// MARK: - Build.
	int build_and_attach_machine_locked();
	void apply_output_parameters();
	void apply_session_options();
	std::unique_ptr<Analyser::Static::Target> make_session_target();
	// The target a build would make from the bays as they stand, with `replacement` in place of what
	// `replaced` holds: the first file analysis finds software in decides it, the options then apply.
	// Its media are not attached, and the bays do not change; `read` receives, by bay, what was read.
	std::unique_ptr<Analyser::Static::Target>
	unattached_target(std::vector<std::optional<Analyser::Static::Media>> &read, const MediaBay *replaced = nullptr,
	                  const std::string &replacement = {}) const;
	void attach_bay_media(Analyser::Static::Target &target,
	                      std::vector<std::optional<Analyser::Static::Media>> read = {});
	static void build_rom_index(RomIndex &index, const std::string &directory, int depth);

	// The frame period's reciprocal: the core's rate when above 1, else 60.
	double frames_per_second() const;

	// Test and benchmark inspection; each takes the lock it needs.
	size_t audio_fill() const;
	double accumulated_time() const;
	::Machine::DynamicMachine *machine_locked() { return machine_.get(); }
	std::mutex &session_lock() { return lock_; }

private:
	int run_one_frame();
	void detach_and_destroy_machine();
	void empty_ring();
	void emit_drive_activity();
	// One report of a light (or of a drive's motor, `motor`) that the machine names.
	void report_activity(std::string_view name, bool motor, bool on);
	void forget_activity();
	void post_event(const char *topic, const std::string &json) const;
	void report_write_back_failures_locked();
	void report_write_back_failures_locked(const MediaBay &bay);
	void detach_disks_locked(MediaBay &bay);
	void insert_media_locked(MediaBay &bay, std::optional<Analyser::Static::Media> read = std::nullopt);
	bool medium_is_usable(const MediaBay &bay, const std::string &path, std::optional<Analyser::Static::Media> *read);
	// Why the bay cannot take the file, or nothing when it can; `read`, when given, receives the media the
	// bay then holds.
	std::string refusal_of(const MediaBay &bay, const std::string &path,
	                       std::optional<Analyser::Static::Media> *read) const;
	// Why the machine built with the file in the bay would not read what the bay, or another mounted
	// bay, then holds; empty when it would read them all.
	std::string unreadable_because(const MediaBay &bay, const std::string &path) const;
	void apply_machine_controls(const std::string *changed_key);
	MediaBay *find_bay(const char *id);
	void console_switch(MachineTypes::ConsoleSwitches &console, int code, bool pressed);
	bool is_cartridge_console() const;

	// Declaration order matters: members are destroyed in reverse, the machine before the renderer it
	// draws into.
	const CoreDefinition &descriptor_;
	HostServices services_{};
	std::string media_path_;
	std::string host_text_2_, host_text_3_;
	std::string system_dir_;
	std::string shared_rom_base_;
	std::unordered_map<std::string, std::string> options_;
	std::unordered_set<std::string> explicit_options_;
	std::vector<MediaBay> bays_;
	mutable std::mutex lock_;
	std::unique_ptr<ScanTargetRenderer> renderer_;
	std::unique_ptr<::Machine::DynamicMachine> machine_;

	mutable std::mutex audio_lock_;
	std::vector<int16_t> ring_ = std::vector<int16_t>(RingFrames * 2);
	size_t ring_read_ = 0, ring_write_ = 0, ring_fill_ = 0;

	int32_t create_sample_rate_ = 44100;
	std::atomic<int32_t> output_sample_rate_{44100};
	std::atomic<float> volume_{1.0f};
	std::atomic<bool> muted_{false};
	std::atomic<bool> paused_{false};
	float speed_ = 1.0f;
	bool started_ = false;
	double accumulator_ = 0.0;
	uint64_t frame_generation_ = 0;
	std::vector<uint8_t> pixels_ = std::vector<uint8_t>(640 * 480 * 4);
	// The latest frame is still in the renderer's kept picture, newer than pixels_.
	bool frame_pending_ = false;
	// Brings pixels_ up to the latest frame; the caller holds the session lock.
	void settle_frame();
	int32_t frame_width_ = 640, frame_height_ = 480;
	double display_aspect_ = 4.0 / 3.0;
	double last_pointer_x_ = -1.0, last_pointer_y_ = -1.0;
	// The last error is written under the session lock and read without it: each change is published
	// as a fresh copy, and the copy last handed out stays alive until the next read.
	void set_last_error(std::string text);
	std::string last_error_;
	std::atomic<std::shared_ptr<const std::string>> published_error_{std::make_shared<const std::string>()};
	std::atomic<std::shared_ptr<const std::string>> handed_out_error_;
	std::vector<std::string> missing_roms_;
	// The machine's lights and drive motors as it last reported them, each with the bay it belongs to.
	struct ActivityLight {
		std::string name;
		bool motor = false;
		bool on = false;
		std::optional<size_t> bay;
	};
	std::vector<ActivityLight> activity_;
	std::string last_drive_activity_;
};

} // namespace vy_brm
