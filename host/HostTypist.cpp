#include "HostTypist.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr int KeyDownCommand = 1008;
constexpr int KeyUpCommand = 1009;
// The USB HID usage of Enter.
constexpr uint32_t EnterUsage = 0x28;

} // namespace

HostTypist::HostTypist(const TypingLibrary &library, vy_brm::PluginInstance *instance, std::u32string text, double fps)
    : library_(library), instance_(instance), text_(std::move(text)), fps_(fps > 1.0 ? fps : 60.0),
      released_frame_(std::lround(SecondsBeforeTyping * fps_) - FramesBetweenCharacters) {}

std::vector<uint32_t> HostTypist::usages(VyBrmHostKeysForCharacterExport query, char32_t character) const {
	if(!query) return {};
	uint32_t found[MostKeysPerCharacter];
	const int count = query(instance_, uint32_t(character), found, MostKeysPerCharacter);
	return {found, found + std::clamp(count, 0, MostKeysPerCharacter)};
}

void HostTypist::press(const std::vector<uint32_t> &usages, long frame) {
	held_ = usages;
	for(const uint32_t usage : held_)
		library_.table->send_command(instance_, KeyDownCommand, int(usage));
	release_frame_ = frame + FramesKeysAreHeld;
	// The machine acts on an Enter as it goes down: whatever it starts is watched for from then.
	if(std::find(held_.begin(), held_.end(), EnterUsage) != held_.end()) watch_for_activity(frame);
}

void HostTypist::watch_for_activity(long frame) {
	watching_ = true;
	// A drive already going (started by the Enter the machine's own command ended with, before its typing
	// was over) is waited for like one that starts now.
	activity_started_ = active_;
	watch_until_ = frame + std::lround(SecondsForActivityToStart * fps_);
	watched_since_ = frame;
}

// Whether a key may go down in this frame: not while the machine types text of its own, nor while a line
// just entered may yet start a drive or tape, or keeps one going.
bool HostTypist::can_press(long frame) {
	const bool machine_typing = library_.machine_is_typing && library_.machine_is_typing(instance_) == 1;
	// The machine's own command ends in an Enter of its own, which may start a load like any other.
	if(machine_was_typing_ && !machine_typing) watch_for_activity(frame);
	machine_was_typing_ = machine_typing;
	if(machine_typing) return false;

	if(watching_) {
		if(activity_started_) {
			if(!active_ && frame - quiet_since_ >= std::lround(SecondsOfQuietAfterActivity * fps_)) {
				watching_ = false;
			} else if(frame - watched_since_ >= std::lround(MostSecondsOfWaitingForActivity * fps_)) {
				fprintf(stderr, "--type: still busy%s after %.0f seconds; typing goes on without waiting for it\n",
				        busy_.c_str(), MostSecondsOfWaitingForActivity);
				watching_ = false;
			}
		} else if(frame >= watch_until_) {
			watching_ = false;
		}
	}
	return !watching_;
}

void HostTypist::before_frame(long frame) {
	frame_ = frame;
	if(!held_.empty()) {
		if(frame < release_frame_) return;
		for(auto usage = held_.rbegin(); usage != held_.rend(); ++usage)
			library_.table->send_command(instance_, KeyUpCommand, int(*usage));
		last_ = std::move(held_);
		held_.clear();
		released_frame_ = frame;
	}
	if(!can_press(frame) || next_ >= text_.size()) return;
	if(frame < released_frame_ + FramesBetweenCharacters) return;
	if(!begun_) {
		// A drive or tape already busy when typing would begin (one the machine set going as it started) is
		// waited for as one an Enter starts.
		begun_ = true;
		if(active_) {
			watching_ = activity_started_ = true;
			watched_since_ = frame;
			return;
		}
	}

	const char32_t character = text_[next_];
	// Keys the machine must see on their own first (caps lock put out for a lower-case letter, say) make a
	// step of their own; the character's keys are asked for after it, as the machine then stands.
	std::vector<uint32_t> keys;
	bool preparing = false;
	if(!prepared_) {
		prepared_ = true;
		keys = usages(library_.keys_before_character, character);
		preparing = !keys.empty();
	}
	if(!preparing) keys = usages(library_.keys_for_character, character);

	// A key that the step before also pressed must have been up long enough for the machine to take it as
	// pressed anew.
	const bool shares_key = std::any_of(keys.begin(), keys.end(), [&](uint32_t usage) {
		return std::find(last_.begin(), last_.end(), usage) != last_.end();
	});
	if(shares_key) {
		const long release = library_.key_release_frames ? library_.key_release_frames(instance_) : 0;
		if(frame < released_frame_ + std::max(release, FramesBetweenCharacters)) {
			if(preparing) prepared_ = false;
			return;
		}
	}

	if(!preparing) {
		++next_;
		prepared_ = false;
	}
	// A character the machine has no key for, as it stands, is passed over.
	if(keys.empty()) return;
	press(keys, frame);
}

void HostTypist::on_event(const char *topic, const char *json) {
	if(!topic || !json || std::strcmp(topic, "emu_drive_activity") != 0) return;
	// One member per drive or deck, true while it is busy: {"tape0":false,"fdd0":true}.
	busy_.clear();
	for(const char *member = std::strstr(json, "\":true"); member; member = std::strstr(member + 1, "\":true")) {
		const char *name = member;
		while(name > json && name[-1] != '"')
			--name;
		busy_ += " " + std::string(name, member);
	}
	const bool active = !busy_.empty();
	// The event arrives while the frame after the last before_frame runs.
	if(active_ && !active) quiet_since_ = frame_ + 1;
	active_ = active;
	if(active && watching_) activity_started_ = true;
}
