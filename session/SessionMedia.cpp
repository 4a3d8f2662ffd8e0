#include "session/BRMSession.hpp"

#include "analyser/static/CoreDefinition.hpp"
#include "analyser/static/TargetRules.hpp"
#include "session/JsonText.hpp"
#include "session/MediaFiles.hpp"
#include "session/ReadOnlyDiskWrapper.hpp"
#include "session/SessionMediaSource.hpp"
#include "storage/FileBundle/LocalFSFileBundle.hpp"
#include "storage/FileBundle/ReadOnlyFileBundle.hpp"
#include "storage/disk/Disk.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace vy_brm {

namespace {

bool exists(const std::string &path) {
	std::error_code error;
	return std::filesystem::exists(path, error) && !error;
}

// The bays whose drive or deck shows activity: disk drives, hard disks and cassette decks.
bool shows_activity(const MediaBay &bay) {
	return bay.kind == MediaBayKind::Floppy || bay.kind == MediaBayKind::HDD || bay.kind == MediaBayKind::Tape;
}

// Whether a bay's change rebuilds the machine rather than reaching the running one: a snapshot is the
// machine's whole state, and a cartridge console's target is built from its cartridge.
bool rebuilds_machine(const MediaBay &bay, bool cartridge_console) {
	return bay.id == "snap0" || (bay.kind == MediaBayKind::Cartridge && cartridge_console);
}

// Whether `media` hold a medium of the kind that `bay` takes.
bool holds_own_kind(const MediaBay &bay, const Analyser::Static::Media &media) {
	switch(bay.kind) {
	case MediaBayKind::Floppy:
		return !media.disks.empty();
	case MediaBayKind::HDD:
	case MediaBayKind::CDROM:
	case MediaBayKind::SCSIHDD:
		return !media.mass_storage_devices.empty();
	case MediaBayKind::Cartridge:
		return !media.cartridges.empty();
	case MediaBayKind::Tape:
		return !media.tapes.empty();
	case MediaBayKind::HostDirectory:
		return !media.file_bundles.empty();
	}
	return false;
}

// What a bay holds is called by the kind it takes, in a refusal.
const char *medium_noun(MediaBayKind kind) {
	switch(kind) {
	case MediaBayKind::Floppy:
		return "disk";
	case MediaBayKind::HDD:
	case MediaBayKind::SCSIHDD:
		return "hard disk";
	case MediaBayKind::Tape:
		return "tape";
	case MediaBayKind::Cartridge:
		return "cartridge";
	default:
		return "medium";
	}
}

// Keeps the first medium of the bay's own kind and nothing else, its disk going to the bay's drive: a bay
// is one drive, deck or slot. (A file can open as several readings of one disk; the first is the one a
// bay's file gives when no analysis chose between them.)
void keep_own_kind(const MediaBay &bay, Analyser::Static::Media &media) {
	const auto first = [](auto &list, bool keep) { list.resize(keep && !list.empty() ? 1 : 0); };
	const bool floppy = bay.kind == MediaBayKind::Floppy;
	const bool mass_storage =
	    bay.kind == MediaBayKind::HDD || bay.kind == MediaBayKind::CDROM || bay.kind == MediaBayKind::SCSIHDD;
	first(media.disks, floppy);
	first(media.tapes, bay.kind == MediaBayKind::Tape);
	first(media.cartridges, bay.kind == MediaBayKind::Cartridge);
	first(media.mass_storage_devices, mass_storage);
	first(media.file_bundles, bay.kind == MediaBayKind::HostDirectory);
	media.disk_drives.assign(media.disks.size(), bay.number);
}

// Reads a bay's media, or takes what was already read of its file, keeping what the bay's drive (deck,
// slot) takes, protected when the bay is read-only, each disk linked to the bay.
Analyser::Static::Media media_for(MediaBay &bay, Analyser::Machine machine,
                                  std::optional<Analyser::Static::Media> read = std::nullopt) {
	Analyser::Static::Media media;
	if(read) {
		media = std::move(*read);
	} else {
		Analyser::Static::Analysis analysis = analyse_session_file(bay.path);
		media = bay_media_of(bay, analysis, machine);
	}
	// A host-folder bay given a folder, rather than a program in one, serves that folder.
	std::error_code error;
	if(bay.kind == MediaBayKind::HostDirectory && media.file_bundles.empty() &&
	   std::filesystem::is_directory(bay.path, error)) {
		media.file_bundles.push_back(std::make_shared<Storage::FileBundle::LocalFSFileBundle>(bay.path));
	}
	keep_own_kind(bay, media);
	bay.medium_read_only = cannot_be_written(media);
	if(bay.read_only) protect_media(media);
	link_disks(bay, media);
	return media;
}

// Why a path cannot go into a bay without opening it, or nothing when it can: a bay takes a regular
// file that can be read and holds something (a host-folder bay takes a folder). A folder named like an
// image would open and never read, and a pipe would block the open itself.
std::string unopenable_because(const MediaBay &bay, const std::string &path) {
	std::error_code error;
	const auto status = std::filesystem::status(path, error);
	if(error || !std::filesystem::exists(status)) return "there is no such file";
	if(bay.kind == MediaBayKind::HostDirectory && std::filesystem::is_directory(status)) return {};
	if(!std::filesystem::is_regular_file(status)) return "it is not a regular file";
	if(::access(path.c_str(), R_OK) != 0) return "the file cannot be read";
	const auto size = std::filesystem::file_size(path, error);
	if(error || !size) return "the file is empty";
	return {};
}

} // namespace

std::string mount_refusal(const std::string &path, const std::string &bay, const std::string &why) {
	std::string text = "Cannot mount " + path;
	if(!bay.empty()) text += " in " + bay;
	text += ": " + why;
	return text.back() == '.' ? text : text + ".";
}

// An analyser picks the reading of a file that is its machine's, and may prepare it.
Analyser::Static::Media bay_media_of(const MediaBay &bay, Analyser::Static::Analysis &analysis,
                                     Analyser::Machine machine) {
	for(auto &target : analysis.targets) {
		if(target && target->machine == machine && holds_own_kind(bay, target->media)) return target->media;
	}
	return std::move(analysis.media);
}

MachineTypes::MediaSlot slot_of(const MediaBay &bay) {
	using Kind = MachineTypes::MediaSlot::Kind;
	switch(bay.kind) {
	case MediaBayKind::Floppy:
		return {Kind::Disk, bay.number};
	case MediaBayKind::Tape:
		return {Kind::Tape, bay.number};
	case MediaBayKind::Cartridge:
		return {Kind::Cartridge, bay.number};
	case MediaBayKind::HostDirectory:
		return {Kind::FileBundle, bay.number};
	default:
		return {Kind::MassStorage, bay.number};
	}
}

void link_disks(MediaBay &bay, Analyser::Static::Media &media) {
	std::erase_if(bay.handed_out, [](const std::weak_ptr<BayDiskLink> &link) { return link.expired(); });
	for(auto &disk : media.disks) {
		if(!disk) continue;
		auto link = std::make_shared<BayDiskLink>(disk);
		bay.handed_out.push_back(link);
		disk = std::move(link);
	}
}

bool cannot_be_written(const Analyser::Static::Media &media) {
	return !media.disks.empty() && std::all_of(media.disks.begin(), media.disks.end(),
	                                           [](const auto &disk) { return !disk || disk->get_is_read_only(); });
}

// A read-only bay protects everything it holds that could be written, a host folder's files included. Hard-disk images
// arrive as mass-storage devices, which have no read-only view yet, so a read-only bay withholds them from the machine
// entirely rather than let it write to the user's image.
void protect_media(Analyser::Static::Media &media) {
	for(auto &disk : media.disks) {
		if(disk && !disk->get_is_read_only()) disk = std::make_shared<ReadOnlyDiskWrapper>(disk);
	}
	for(auto &bundle : media.file_bundles) {
		if(bundle) bundle = std::make_shared<Storage::FileBundle::ReadOnlyFileBundle>(bundle);
	}
	media.mass_storage_devices.clear();
}

Analyser::Static::Media collect_bay_media(std::vector<MediaBay> &bays, Analyser::Machine machine,
                                          std::vector<std::optional<Analyser::Static::Media>> read) {
	Analyser::Static::Media combined;
	read.resize(bays.size());
	for(size_t index = 0; index < bays.size(); ++index) {
		MediaBay &bay = bays[index];
		if(bay.path.empty() || !exists(bay.path)) continue;
		combined += media_for(bay, machine, std::move(read[index]));
	}
	return combined;
}

// Whatever drive still holds one of the bay's disks now holds an empty surface: the machine no longer
// reads or writes an image the user took out or replaced. What it had written is written back first,
// and a failure told of while the bay still names the image.
void BRMSession::detach_disks_locked(MediaBay &bay) {
	for(auto &handed : bay.handed_out) {
		if(auto link = handed.lock()) link->detach();
	}
	report_write_back_failures_locked(bay);
	bay.handed_out.clear();
}

std::string BRMSession::refusal_of(const MediaBay &bay, const std::string &path,
                                   std::optional<Analyser::Static::Media> *read) const {
	if(std::string refusal = unopenable_because(bay, path); !refusal.empty()) return refusal;
	std::error_code error;
	if(bay.kind == MediaBayKind::HostDirectory && std::filesystem::is_directory(path, error)) return {};

	// The core takes a file that its own analyser recognises, that opens as a medium of its machine's
	// platforms or in a format that carries no mark of its machine, or that its family's checks pass
	// (cartridges that analysis has no reader for). A reader of the extension alone is not enough:
	// another machine's tape is no use to it.
	Analyser::Static::Analysis analysis = analyse_session_file(path);
	const Analyser::Static::MediaChecks *const checks =
	    descriptor_.target_rules ? &descriptor_.target_rules->media : nullptr;
	// A raw dump opens as a cartridge of every machine whose cartridges are dumped so, whatever the file
	// holds: where a family's cartridges carry their machine's mark, only its analysis can tell.
	const bool marked_cartridge = checks && checks->marked_cartridges && bay.kind == MediaBayKind::Cartridge;
	const bool recognised = std::any_of(analysis.targets.begin(), analysis.targets.end(), [&](const auto &target) {
		return target && target->machine == descriptor_.machine &&
		       (!marked_cartridge || !target->media.cartridges.empty());
	});
	if(marked_cartridge && !recognised) {
		return std::string("it is not a cartridge that ") + descriptor_.display_name + " can use";
	}
	std::string extension = std::filesystem::path(path).extension().string();
	if(!extension.empty()) extension.erase(0, 1);
	const bool of_its_platforms =
	    checks && !analysis.media.empty() &&
	    ((analysis.platforms & checks->platforms) || extension_in_list(extension, checks->unmarked_extensions));
	std::string checked_error;
	const bool checked = !recognised && !of_its_platforms && checks && checks->passes &&
	                     checks->passes(path, std::filesystem::path(path).extension() == ".bin", &checked_error);
	if(!recognised && !of_its_platforms && !checked) {
		if(!checked_error.empty()) return checked_error;
		// A format of this machine's that declined the file may say why (one larger than any of its disks).
		const TargetPlatform::IntType platforms = checks ? checks->platforms : ~TargetPlatform::IntType(0);
		if(std::string refusal = Analyser::Static::refusal_for(analysis.refusals, platforms); !refusal.empty()) {
			return refusal;
		}
		return std::string("it is not a medium that ") + descriptor_.display_name + " can use, or it is damaged";
	}
	// A family that builds its machine only from a medium passing its checks would not start from one
	// that fails them: that is said now, of the file, rather than when the machine is built.
	if(checks && checks->session_needs_medium && checks->passes && !checked) {
		std::string vetted_error;
		if(!checks->passes(path, false, &vetted_error)) {
			if(!vetted_error.empty()) return vetted_error;
			if(checks->invalid_medium) return checks->invalid_medium;
			return std::string("it is not a medium that ") + descriptor_.display_name + " can use";
		}
	}

	// A snapshot bay takes the machine's saved state: a file the machine reads as a tape or disk would be
	// loaded as that, from the deck or drive, while the bay claimed it.
	const auto machine_reads = [&](bool as_state) {
		return std::any_of(analysis.targets.begin(), analysis.targets.end(), [&](const auto &target) {
			return target && target->machine == descriptor_.machine && bool(target->state) == as_state;
		});
	};
	if(bay.id == "snap0" && machine_reads(false) && !machine_reads(true)) {
		return std::string("it is not a snapshot that ") + descriptor_.display_name + " can use";
	}

	// And the bay takes only what its drive, deck or slot holds: a disk image in a tape bay would go
	// nowhere.
	Analyser::Static::Media media = bay_media_of(bay, analysis, descriptor_.machine);
	if(!holds_own_kind(bay, media) && !rebuilds_machine(bay, is_cartridge_console())) {
		return std::string("it is not a ") + medium_noun(bay.kind) + " that " + descriptor_.display_name + " can use";
	}

	// Nor does a bay take what the machine, as its options and media build it, has nothing to read with.
	if(std::string unread = unreadable_because(bay, path); !unread.empty()) return unread;
	if(read) *read = std::move(media);
	return {};
}

// A medium that cannot be opened or read is refused and the bay keeps what it held: the host hears why,
// by message and last error, rather than seeing a mounted bay whose medium the machine never gets.
bool BRMSession::medium_is_usable(const MediaBay &bay, const std::string &path,
                                  std::optional<Analyser::Static::Media> *read) {
	const std::string refusal = refusal_of(bay, path, read);
	if(refusal.empty()) return true;
	set_last_error(mount_refusal(path, bay.id, refusal));
	if(services_.message) services_.message(services_.owner, 3, descriptor_.id, last_error_.c_str());
	return false;
}

MediaBay *BRMSession::find_bay(const char *id) {
	if(!id) return nullptr;
	const auto found = std::find_if(bays_.begin(), bays_.end(), [&](const MediaBay &bay) { return bay.id == id; });
	return found == bays_.end() ? nullptr : &*found;
}

void BRMSession::insert_media_locked(MediaBay &bay, std::optional<Analyser::Static::Media> read) {
	auto *const target = machine_ ? machine_->media_target() : nullptr;
	if(!target) return;
	const Analyser::Static::Media media = media_for(bay, descriptor_.machine, std::move(read));
	if(!media.empty()) target->insert_media(media);
}

int BRMSession::mount_media(const char *bay_id, const char *path, bool read_only) {
	if(!path) return -1;
	std::lock_guard lock(lock_);
	MediaBay *const bay = find_bay(bay_id);
	if(!bay) return -1;

	std::optional<Analyser::Static::Media> read;
	if(!medium_is_usable(*bay, path, &read)) {
		post_event("emu_media_state", media_state_json_locked());
		return -1;
	}

	detach_disks_locked(*bay);
	bay->path = path;
	bay->read_only = read_only;
	bay->medium_read_only = read && cannot_be_written(*read);

	// A cartridge console's target is built from its cartridge, and a snapshot is the machine's whole
	// state: both need a new machine rather than an insertion. A started session whose last build failed
	// has no machine, so a cartridge or snapshot mount there is the user's next attempt and rebuilds too.
	const bool snapshot = bay->id == "snap0";
	const bool cartridge = bay->kind == MediaBayKind::Cartridge;
	if(started_ && machine_ && rebuilds_machine(*bay, is_cartridge_console())) {
		build_and_attach_machine_locked();
	} else if(started_ && !machine_ && (cartridge || snapshot)) {
		build_and_attach_machine_locked();
	} else if(started_ && machine_) {
		insert_media_locked(*bay, std::move(read));
	}
	post_event("emu_media_state", media_state_json_locked());
	return 0;
}

int BRMSession::eject_media(const char *bay_id) {
	std::lock_guard lock(lock_);
	MediaBay *const bay = find_bay(bay_id);
	if(!bay) return -1;
	detach_disks_locked(*bay);
	bay->path.clear();
	bay->led = false;
	bay->medium_read_only = false;

	if(started_ && machine_) {
		if(bay->kind == MediaBayKind::Cartridge || bay->id == "snap0") {
			if(!is_cartridge_console()) build_and_attach_machine_locked();
		} else if(auto *const target = machine_->media_target()) {
			// Only the bay's own drive (deck, folder) is emptied; every other keeps what it holds.
			target->eject_media(slot_of(*bay));
		}
	}
	post_event("emu_media_state", media_state_json_locked());
	emit_drive_activity();
	return 0;
}

int BRMSession::set_write_protect(const char *bay_id, bool protect) {
	std::lock_guard lock(lock_);
	MediaBay *const bay = find_bay(bay_id);
	if(!bay) return -1;
	bay->read_only = protect;
	if(started_ && machine_ && bay->kind == MediaBayKind::Floppy && !bay->path.empty()) {
		if(protect) detach_disks_locked(*bay);
		insert_media_locked(*bay);
	}
	post_event("emu_media_state", media_state_json_locked());
	return 0;
}

int BRMSession::list_bays(BayListEntry *out, int capacity) {
	if(!out || capacity <= 0) return 0;
	std::lock_guard lock(lock_);
	const int count = std::min(int(bays_.size()), capacity);
	for(int c = 0; c < count; ++c) {
		const MediaBay &bay = bays_[size_t(c)];
		BayListEntry &entry = out[c];
		entry = {};
		strncpy(entry.id, bay.id.c_str(), sizeof(entry.id) - 1);
		strncpy(entry.path, bay.path.c_str(), sizeof(entry.path) - 1);
		entry.mounted = bay.path.empty() ? 0 : 1;
		entry.read_only = bay.read_only || bay.medium_read_only ? 1 : 0;
		entry.led = bay.led ? 1 : 0;
		entry.kind = int32_t(bay.kind);
	}
	return count;
}

std::string BRMSession::media_state_json_locked() const {
	std::string json = "{\"bays\":[";
	bool first = true;
	for(const auto &bay : bays_) {
		if(!first) json += ',';
		first = false;
		json += "{\"bay\":\"" + json_escape(bay.id) + "\",\"path\":\"" + json_escape(bay.path) +
		        "\",\"mounted\":" + (bay.path.empty() ? "false" : "true") +
		        ",\"read_only\":" + (bay.read_only || bay.medium_read_only ? "true" : "false") +
		        ",\"led\":" + (bay.led ? "true" : "false") + ",\"kind\":\"" + bay_kind_name(bay.kind) + "\"}";
	}
	return json + "]}";
}

int BRMSession::media_state_json(char *out, size_t size) {
	std::lock_guard lock(lock_);
	return write_text(media_state_json_locked(), out, size);
}

// The machine reports activity only while it runs, which is only under the session lock.
void BRMSession::set_led_status(std::string_view name, bool lit) { report_activity(name, false, lit); }

void BRMSession::set_drive_motor_status(std::string_view name, bool on) { report_activity(name, true, on); }

// Each light or motor lights the bay of the drive or deck it belongs to, as the machine says, and no
// other: a bay is lit while any of its drive's lights and motors is on. A keyboard's or power light
// belongs to no bay.
void BRMSession::report_activity(std::string_view name, bool motor, bool on) {
	auto light = std::find_if(activity_.begin(), activity_.end(), [&](const ActivityLight &candidate) {
		return candidate.motor == motor && candidate.name == name;
	});
	if(light == activity_.end()) {
		ActivityLight added{.name = std::string(name), .motor = motor};
		const auto *const target = machine_ ? machine_->media_target() : nullptr;
		if(const auto slot = target ? target->activity_slot(name) : std::nullopt) {
			const auto bay = std::find_if(bays_.begin(), bays_.end(), [&](const MediaBay &candidate) {
				return shows_activity(candidate) && slot_of(candidate) == *slot;
			});
			if(bay != bays_.end()) added.bay = size_t(bay - bays_.begin());
		}
		activity_.push_back(std::move(added));
		light = activity_.end() - 1;
	}
	light->on = on;
	if(!light->bay) return;

	const size_t bay = *light->bay;
	bays_[bay].led = std::any_of(activity_.begin(), activity_.end(),
	                             [&](const ActivityLight &other) { return other.bay == bay && other.on; });
	emit_drive_activity();
}

// A new machine reports its own lights; the old one's go with it.
void BRMSession::forget_activity() {
	if(activity_.empty()) return;
	activity_.clear();
	for(auto &bay : bays_)
		bay.led = false;
	emit_drive_activity();
}

void BRMSession::emit_drive_activity() {
	if(!services_.event) return;
	std::string json = "{";
	bool first = true;
	for(const auto &bay : bays_) {
		if(!shows_activity(bay)) continue;
		if(!first) json += ',';
		first = false;
		json += "\"" + json_escape(bay.id) + "\":" + (bay.led ? "true" : "false");
	}
	json += "}";
	if(json == last_drive_activity_) return;
	last_drive_activity_ = json;
	post_event("emu_drive_activity", json);
}

} // namespace vy_brm
