/*
 * Defines the plain records and function tables through which a host drives a core. The host calls
 * through EnginePluginTable with a PluginInstance, and the adapter behind it calls through a
 * CoreTable with that core's SessionHandle. Configuration, input and video therefore each have a
 * host-side record and a core-side one, whose layouts and numbering differ. Text and events travel
 * back through HostServices and HostCallbacks. The pinned numbers assume 8-byte pointers, so a
 * 32-bit build stops at the assertions.
 */
#pragma once

// The records that cross the boundary between the host application and this library. The host reads and
// writes them by offset, so every size and offset below is part of the contract and is pinned at the end
// of this file. The host harness includes this header too; it must need nothing but the standard library.

#include <cstddef>
#include <cstdint>

// Marks the library's few exported entry points; everything else is hidden by the build.
#define VYBRM_EXPORT extern "C" __attribute__((visibility("default")))

namespace vy_brm {

// Only declared here: the host holds a pointer to it and hands that back, without seeing its
// layout.
struct PluginInstance;
struct CoreTable;

// The value that a core's create_session hands back; the core's other operations take it first.
using SessionHandle = void *;

// MARK: - Host callbacks and the services a session uses to reach them.

using HostMessageCallback = void (*)(void *user_data, int level, const char *tag, const char *text);
using HostEventCallback = void (*)(void *user_data, const char *topic, const char *json);

// Supplied by the host at create_instance. A callback may be null, and HostCommands.cpp tests
// event before posting.
struct HostCallbacks {
	// Given back unchanged as the first argument of a callback, so the host can find its own
	// object.
	void *user_data;
	HostMessageCallback message;
	HostEventCallback event;
	// Three unused words that bring the record to 48 bytes: three pointers make 24, and these add
	// 24.
	uint64_t unread[3];
};

// Has the same shape as the start of HostCallbacks, but its functions take the owner in place of
// the host's user_data. A core gets it through create_session.
struct HostServices {
	void *owner;
	void (*message)(void *owner, int level, const char *tag, const char *text);
	void (*event)(void *owner, const char *topic, const char *json);
};

// MARK: - The host's configuration for a new instance.

struct HostConfig {
	// Holds the first eight bytes so that media_path falls at 0x08.
	uint64_t unread0;
	const char *media_path;  // an initial media file or directory
	const char *host_text_2; // passed on; no effect
	const char *host_text_3; // passed on; no effect
	uint64_t unread1;
	const char *shared_rom_base;  // its brm_shared subdirectory also holds ROMs
	const char *host_text_5;      // passed on; no effect
	const char *fallback_core_id; // used when the JSON names no core
	const char *config_json;      // core_id, system_dir, options, media, aspect_mode
	uint32_t sample_rate;
	// sample_rate ends at 0x4c, and these 16 bytes carry mute to 0x5c. Resizing this array would
	// move mute away from where the host writes it.
	uint8_t unread2[16];
	uint32_t mute;
};

// MARK: - Records the host table fills for the host.

struct HostVideoFrame {
	// Points at pixel data outside the record, so copying the record does not copy the image.
	const uint8_t *pixels;
	int32_t width;
	int32_t height;
	int32_t stride;
	int32_t format;
	double aspect;
	uint64_t generation;
	uint64_t reserved;
};

struct HostStatus {
	uint32_t size;
	uint32_t running;
	uint32_t paused;
	uint32_t state;
	int32_t width;
	int32_t height;
	// Fills 0x18 to 0x1f, which puts frames at 0x20.
	uint64_t zero0;
	uint64_t frames;
	uint64_t zero1[4];
};

// The host passes these as a plain int to on_lifecycle. The values have a gap at 5, and an int
// that matches no name can still arrive, so a switch over them needs to cope with that.
enum class HostLifecycleEvent : int {
	Foreground = 1,
	Background = 2,
	Pause = 3,
	Resume = 4,
	Mute = 6,
	RefreshMute = 7,
};

// Which fields count depends on type. Pointer and relative mouse events use x and y, value and
// axis events use value, and code names the key, button or axis. state is mostly zero for released
// and nonzero for pressed, but pointer actions tell 0, 1 and 3 apart.
struct HostInputEvent {
	uint32_t type;
	int32_t code;
	int32_t state;
	float x;
	float y;
	float value;
};

// MARK: - Records passed between the adapter and a core's session.

struct CreateParams {
	// Not a copy of HostConfig: system_dir, options_json and media_json have no fields of their
	// own there, as config_json carries those settings. The two leading words fill eight bytes, so
	// media_path is at 0x08.
	uint32_t size;
	uint32_t zero;
	const char *media_path;
	const char *host_text_2;
	const char *host_text_3;
	const char *system_dir;
	const char *shared_rom_base;
	const char *host_text_5;
	const char *options_json;
	const char *media_json;
	int32_t sample_rate;
	int32_t mute;
};

// Matches HostVideoFrame up to and including generation, then ends in two reserved words instead
// of one. It is 56 bytes against 48, so copying this whole record over a host frame would write 8
// bytes past its end.
struct CoreVideoFrame {
	const uint8_t *pixels;
	int32_t width;
	int32_t height;
	int32_t stride;
	int32_t format;
	double aspect;
	uint64_t generation;
	uint64_t reserved[2];
};

struct CoreAudioFormat {
	int32_t sample_rate;
	int32_t channels;
	int32_t sample_format;
	int32_t frames_per_video_frame;
};

// Numbered separately from the host's event types, so a type must be translated and not cast: a
// host gamepad button is 5, while Joystick is 7. Key comes from host key events, and KeyCode from
// the numeric key commands and "emu.key.scancode".
enum class CoreInputKind : uint32_t {
	Key = 1,
	KeyCode = 2,
	MouseMotion = 3,
	Pointer = 4,
	MouseButton = 5,
	Value = 6,
	Joystick = 7,
	Axis = 8,
};

// x and y hold a position from 0 to 1 for Pointer, but unclamped movement for MouseMotion. The
// seven fields in use take 28 bytes, and the last word makes 32.
struct CoreInputRecord {
	uint32_t kind;
	int32_t index;
	int32_t code;
	int32_t pressed;
	float x;
	float y;
	float value;
	uint32_t unread;
};

// The text is stored inside the record, so an entry holds no pointers to keep alive. With a
// terminator there is room for 31 characters of id and 1023 of path; 32 + 1024 puts mounted at
// 0x420.
struct BayListEntry {
	char id[32];
	char path[1024];
	int32_t mounted;
	int32_t read_only;
	int32_t led;
	int32_t kind;
};

// MARK: - The catalogue's static records, read by the host through a core table.

enum class MediaBayKind : int32_t {
	// The number is stored in the static records the host reads, so an existing value must not be
	// given to another kind.
	Floppy = 1,
	HDD = 2,
	CDROM = 3,
	SCSIHDD = 4,
	Cartridge = 5,
	Tape = 6,
	HostDirectory = 7,
};

struct MediaBayInfo {
	const char *id;
	const char *label;
	MediaBayKind kind;
	int32_t first_flag;
	int32_t second_flag;
	// Names the four bytes at 0x1c that alignment would otherwise leave before the extensions
	// pointer at 0x20.
	int32_t zero;
	const char *extensions; // lower case, no dots, separated by '|'
};

struct RomInfo {
	const char *file_name;
	const char *title;
	const char *help;
	const char *group;
	uint8_t required;
	// Fills the rest of the last eight bytes after required, giving 40 in all.
	uint8_t zero[7];
};

// Stored as four bytes in OptionInfo; the compiler then adds four of padding so that default_value
// starts at 0x28.
enum class OptionType : int32_t {
	Bool = 1,
	Enum = 2,
	Int = 3,
	String = 4,
};

struct OptionChoice {
	const char *value;
	const char *label;
};

// The default is text whatever the type, just as set_option takes its value as text. choices is a
// pointer paired with choice_count, so the two must be changed together.
struct OptionInfo {
	const char *key;
	const char *label;
	const char *description;
	const char *category;
	OptionType type;
	const char *default_value;
	int32_t minimum;
	int32_t maximum;
	int32_t step;
	int32_t requires_reset;
	const OptionChoice *choices;
	int32_t choice_count;
};

// MARK: - A core's operation table.

struct CoreTable {
	// Four bytes of padding follow, which puts id at 0x08. The same happens after each of the
	// 32-bit counts below, so every pointer stays on an 8-byte boundary.
	uint32_t version;
	const char *id;
	const char *display_name;
	const char *core_version;
	double fps;
	double aspect;
	const MediaBayInfo *bays;
	uint32_t bay_count;
	const RomInfo *roms;
	uint32_t rom_count;
	const OptionInfo *options;
	uint32_t option_count;

	// Takes no session. Called with a null buffer and size 0 it gives the length without the
	// terminator, and the caller then comes back with length + 1 bytes.
	int (*options_schema_json)(char *out, size_t size);
	int (*probe_json)(const char *path, const char *hints, char *out, size_t size);
	// The handle returned here is the first argument of the session operations that follow, and
	// destroy takes it as well.
	SessionHandle (*create_session)(const CreateParams *params, HostServices *services);
	int (*start)(SessionHandle);
	void (*stop)(SessionHandle);
	void (*destroy)(SessionHandle);
	// HostCommands.cpp passes 0 for soft, 1 for hard, 2 for NMI and 3 for Ctrl+Alt+Del.
	int (*reset)(SessionHandle, int kind);
	void (*set_paused)(SessionHandle, bool paused);
	// 1.5 stands for 150 percent. The numeric speed command sends 0 when its argument is not
	// positive.
	void (*set_speed)(SessionHandle, float multiplier);
	// Zero means the frame was run; other results are handed to the host and the frame is not
	// counted.
	int (*step_frame)(SessionHandle);
	int (*run_for)(SessionHandle, double seconds);
	int (*get_video_frame)(SessionHandle, CoreVideoFrame *out);
	int (*get_audio_format)(SessionHandle, CoreAudioFormat *out);
	int (*read_audio)(SessionHandle, int16_t *out, int frames);
	void (*send_input)(SessionHandle, const CoreInputRecord *record);
	void (*release_all_input)(SessionHandle);
	int (*mount_media)(SessionHandle, const char *bay, const char *path, bool read_only);
	int (*eject_media)(SessionHandle, const char *bay);
	int (*set_write_protect)(SessionHandle, const char *bay, bool protect);
	int (*list_bays)(SessionHandle, BayListEntry *out, int capacity);
	// Measured and filled like the schema, but the text can grow between the calls, so callers
	// compare the new length with their buffer. A negative length is a failure.
	int (*media_state_json)(SessionHandle, char *out, size_t size);
	int (*set_option)(SessionHandle, const char *key, const char *value);
	int (*get_option)(SessionHandle, const char *key, char *out, size_t size);
	void (*set_volume)(SessionHandle, float volume);
	void (*set_mute)(SessionHandle, bool mute);
	// Must keep the same signature as load_state, because state_operation takes a pointer to
	// either member.
	int (*save_state)(SessionHandle, const char *path);
	int (*load_state)(SessionHandle, const char *path);
	int (*copy_frame)(SessionHandle, void *dst, size_t dst_len, int *width, int *height);
	int (*status_json)(SessionHandle, char *out, size_t size);
	int (*reserved_query)(SessionHandle, uint64_t *out, char *text, size_t size);
	// Both the slot and the text it returns may be null, and state_operation treats either as
	// empty text.
	const char *(*last_error)(SessionHandle);
};

// MARK: - The host's operation table.

struct EnginePluginTable {
	// Slots named with a hexadecimal number carry their own byte offset: reserved_50 is at 0x50
	// and null_110 at 0x110. Inserting a slot before them would shift everything after it and make
	// those names wrong.
	uint32_t api_version;
	uint32_t zero;
	const char *core_id;
	const char *core_version;
	uint32_t word_18;
	uint32_t word_1c;

	int (*probe_media)(const char *path, const char *hints, char *out, size_t size);
	// The three untyped pointers hold argument places that come before the output buffer, so out
	// is the fourth argument.
	int (*get_info_json)(const void *, const void *, const void *, char *out, size_t size);
	PluginInstance *(*create_instance)(const HostConfig *config, const HostCallbacks *callbacks);
	int (*start)(PluginInstance *);
	int (*run)(PluginInstance *, double seconds);
	void (*on_lifecycle)(PluginInstance *, int event);
	int (*reserved_50)(PluginInstance *);
	void (*stop)(PluginInstance *);
	void (*destroy_instance)(PluginInstance *);
	int (*get_video_frame)(PluginInstance *, HostVideoFrame *out);
	int (*reserved_70)(PluginInstance *);
	void (*reserved_78)(PluginInstance *);
	void (*reserved_80)(PluginInstance *);
	// Unlike the core's read_audio it returns nothing and has an extra int before frames, so one
	// cannot be assigned to the other.
	void (*read_audio)(PluginInstance *, int16_t *out, int unread, int frames);
	void (*send_input)(PluginInstance *, const HostInputEvent *event);
	void (*reserved_98)(PluginInstance *);
	void (*release_all_input)(PluginInstance *);
	int (*send_command)(PluginInstance *, int command, int argument);
	int (*reserved_b0)(PluginInstance *);
	int (*reserved_b8)(PluginInstance *);
	// Plain pointers that keep three slots' worth of space, so reserved_query stays at 0xd8.
	void *null_c0;
	void *null_c8;
	void *null_d0;
	int (*reserved_query)(PluginInstance *, uint64_t *out, char *text_a, size_t size_a, char *text_b, size_t size_b);
	void (*get_status)(PluginInstance *, HostStatus *out);
	int (*get_status_json)(PluginInstance *, char *out, size_t size);
	int (*copy_frame)(PluginInstance *, void *dst, size_t dst_len, int *width, int *height);
	const char *(*get_last_error)(PluginInstance *);
	int (*send_string_command)(PluginInstance *, const char *key, const char *value);
	int (*set_master_volume)(PluginInstance *, float volume);
	void *null_110;
};

// The text every core reports as its version.
constexpr const char *RuntimeVersion = "BRM-6c5abfaa (VYBRM v1)";

// MARK: - The layouts hosts are built against.

#define VYBRM_PIN(type, member, offset)                                                                                \
	static_assert(offsetof(type, member) == (offset), #type "::" #member " is read by the host at this offset")
// Catches a field added or removed at the end of a record, which the offset checks alone would let
// through.
#define VYBRM_PIN_SIZE(type, size) static_assert(sizeof(type) == (size), #type " has this size in the host's view")

VYBRM_PIN_SIZE(HostCallbacks, 48);
VYBRM_PIN(HostCallbacks, message, 0x08);
VYBRM_PIN(HostCallbacks, event, 0x10);

VYBRM_PIN_SIZE(HostServices, 24);

// Only offsets are pinned for this record, not its total size.
VYBRM_PIN(HostConfig, media_path, 0x08);
VYBRM_PIN(HostConfig, host_text_2, 0x10);
VYBRM_PIN(HostConfig, host_text_3, 0x18);
VYBRM_PIN(HostConfig, shared_rom_base, 0x28);
VYBRM_PIN(HostConfig, host_text_5, 0x30);
VYBRM_PIN(HostConfig, fallback_core_id, 0x38);
VYBRM_PIN(HostConfig, config_json, 0x40);
VYBRM_PIN(HostConfig, sample_rate, 0x48);
VYBRM_PIN(HostConfig, mute, 0x5c);

VYBRM_PIN_SIZE(HostVideoFrame, 48);
VYBRM_PIN(HostVideoFrame, format, 0x14);
VYBRM_PIN(HostVideoFrame, aspect, 0x18);
VYBRM_PIN(HostVideoFrame, generation, 0x20);

VYBRM_PIN_SIZE(HostStatus, 72);
VYBRM_PIN(HostStatus, state, 0x0c);
VYBRM_PIN(HostStatus, width, 0x10);
VYBRM_PIN(HostStatus, frames, 0x20);

VYBRM_PIN_SIZE(HostInputEvent, 24);
VYBRM_PIN(HostInputEvent, value, 0x14);

// Two words, eight pointers and two more words: 8 + 64 + 8 = 80.
VYBRM_PIN_SIZE(CreateParams, 80);
VYBRM_PIN(CreateParams, media_path, 0x08);
VYBRM_PIN(CreateParams, system_dir, 0x20);
VYBRM_PIN(CreateParams, options_json, 0x38);
VYBRM_PIN(CreateParams, media_json, 0x40);
VYBRM_PIN(CreateParams, sample_rate, 0x48);
VYBRM_PIN(CreateParams, mute, 0x4c);

VYBRM_PIN_SIZE(CoreVideoFrame, 56);
VYBRM_PIN(CoreVideoFrame, aspect, 0x18);
VYBRM_PIN(CoreVideoFrame, generation, 0x20);
VYBRM_PIN(CoreVideoFrame, reserved, 0x28);

VYBRM_PIN_SIZE(CoreAudioFormat, 16);
VYBRM_PIN_SIZE(CoreInputRecord, 32);
VYBRM_PIN(CoreInputRecord, value, 0x18);

VYBRM_PIN_SIZE(BayListEntry, 1072);
VYBRM_PIN(BayListEntry, path, 0x020);
VYBRM_PIN(BayListEntry, mounted, 0x420);
VYBRM_PIN(BayListEntry, kind, 0x42c);

VYBRM_PIN_SIZE(MediaBayInfo, 40);
VYBRM_PIN(MediaBayInfo, kind, 0x10);
VYBRM_PIN(MediaBayInfo, first_flag, 0x14);
VYBRM_PIN(MediaBayInfo, second_flag, 0x18);
VYBRM_PIN(MediaBayInfo, extensions, 0x20);

VYBRM_PIN_SIZE(RomInfo, 40);
VYBRM_PIN(RomInfo, group, 0x18);
VYBRM_PIN(RomInfo, required, 0x20);

VYBRM_PIN_SIZE(OptionChoice, 16);
VYBRM_PIN_SIZE(OptionInfo, 80);
VYBRM_PIN(OptionInfo, type, 0x20);
VYBRM_PIN(OptionInfo, default_value, 0x28);
VYBRM_PIN(OptionInfo, minimum, 0x30);
VYBRM_PIN(OptionInfo, maximum, 0x34);
VYBRM_PIN(OptionInfo, step, 0x38);
VYBRM_PIN(OptionInfo, requires_reset, 0x3c);
VYBRM_PIN(OptionInfo, choices, 0x40);
VYBRM_PIN(OptionInfo, choice_count, 0x48);

// The operations start at 0x60 and take eight bytes each, so 31 of them end at 0x60 + 248 = 344.
VYBRM_PIN_SIZE(CoreTable, 344);
VYBRM_PIN(CoreTable, id, 0x08);
VYBRM_PIN(CoreTable, core_version, 0x18);
VYBRM_PIN(CoreTable, fps, 0x20);
VYBRM_PIN(CoreTable, aspect, 0x28);
VYBRM_PIN(CoreTable, bays, 0x30);
VYBRM_PIN(CoreTable, bay_count, 0x38);
VYBRM_PIN(CoreTable, roms, 0x40);
VYBRM_PIN(CoreTable, rom_count, 0x48);
VYBRM_PIN(CoreTable, options, 0x50);
VYBRM_PIN(CoreTable, option_count, 0x58);
VYBRM_PIN(CoreTable, options_schema_json, 0x60);
VYBRM_PIN(CoreTable, probe_json, 0x68);
VYBRM_PIN(CoreTable, create_session, 0x70);
// The fourth operation: 0x60 + 3 * 8 = 0x78. A new operation has to go after last_error to leave
// these offsets alone, and the size pin must then grow by 8.
VYBRM_PIN(CoreTable, start, 0x78);
VYBRM_PIN(CoreTable, run_for, 0xb0);
VYBRM_PIN(CoreTable, get_video_frame, 0xb8);
VYBRM_PIN(CoreTable, send_input, 0xd0);
VYBRM_PIN(CoreTable, mount_media, 0xe0);
VYBRM_PIN(CoreTable, list_bays, 0xf8);
VYBRM_PIN(CoreTable, set_option, 0x108);
VYBRM_PIN(CoreTable, set_volume, 0x118);
VYBRM_PIN(CoreTable, save_state, 0x128);
VYBRM_PIN(CoreTable, copy_frame, 0x138);
VYBRM_PIN(CoreTable, reserved_query, 0x148);
VYBRM_PIN(CoreTable, last_error, 0x150);

VYBRM_PIN_SIZE(EnginePluginTable, 280);
VYBRM_PIN(EnginePluginTable, core_id, 0x08);
VYBRM_PIN(EnginePluginTable, core_version, 0x10);
VYBRM_PIN(EnginePluginTable, word_18, 0x18);
VYBRM_PIN(EnginePluginTable, word_1c, 0x1c);
VYBRM_PIN(EnginePluginTable, probe_media, 0x20);
VYBRM_PIN(EnginePluginTable, create_instance, 0x30);
VYBRM_PIN(EnginePluginTable, run, 0x40);
VYBRM_PIN(EnginePluginTable, stop, 0x58);
VYBRM_PIN(EnginePluginTable, destroy_instance, 0x60);
VYBRM_PIN(EnginePluginTable, get_video_frame, 0x68);
VYBRM_PIN(EnginePluginTable, read_audio, 0x88);
VYBRM_PIN(EnginePluginTable, send_input, 0x90);
VYBRM_PIN(EnginePluginTable, release_all_input, 0xa0);
VYBRM_PIN(EnginePluginTable, send_command, 0xa8);
VYBRM_PIN(EnginePluginTable, null_c0, 0xc0);
VYBRM_PIN(EnginePluginTable, reserved_query, 0xd8);
VYBRM_PIN(EnginePluginTable, get_status, 0xe0);
VYBRM_PIN(EnginePluginTable, get_status_json, 0xe8);
VYBRM_PIN(EnginePluginTable, copy_frame, 0xf0);
VYBRM_PIN(EnginePluginTable, get_last_error, 0xf8);
VYBRM_PIN(EnginePluginTable, send_string_command, 0x100);
VYBRM_PIN(EnginePluginTable, set_master_volume, 0x108);
// The last slot: 0x110 plus 8 bytes gives the 280 pinned above.
VYBRM_PIN(EnginePluginTable, null_110, 0x110);

#undef VYBRM_PIN
#undef VYBRM_PIN_SIZE

} // namespace vy_brm

// MARK: - The library's exports, as a host sees them.

using VyBrmEnginePluginExport = const vy_brm::EnginePluginTable *(*)();
using VyBrmEmulatorCoreExport = const vy_brm::CoreTable *(*)(const char *core_id);
using VyBrmCoreCountExport = uint32_t (*)();
using VyBrmCoreAtExport = const vy_brm::CoreTable *(*)(uint32_t index);
using VyBrmCoreCapabilitiesExport = uint32_t (*)(const char *core_id);
using VyBrmRuntimeVersionExport = const char *(*)();
using VyBrmOptionsSchemaExport = const char *(*)(const char *core_id);
using VyBrmAutodetectExport = int (*)(const char *path, char *buffer, size_t size);
// Typing by keys (plugin/HostTyping.hpp), for hosts that type as a person would.
using VyBrmHostKeysForCharacterExport = int (*)(vy_brm::PluginInstance *instance, uint32_t character, uint32_t *usages,
                                                int capacity);
using VyBrmHostKeysBeforeCharacterExport = int (*)(vy_brm::PluginInstance *instance, uint32_t character,
                                                   uint32_t *usages, int capacity);
using VyBrmKeyReleaseFramesExport = int (*)(vy_brm::PluginInstance *instance);
using VyBrmMachineIsTypingExport = int (*)(vy_brm::PluginInstance *instance);
