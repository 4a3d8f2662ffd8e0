#pragma once

// How each machine family turns a session's option texts into its target, and what it asks of the media
// offered to it beyond their extensions. A family declares these beside its target (in its Core.cpp);
// the session and media identification only loop over what is declared.

#include "analyser/static/Target.hpp"
#include "plugin/HostInterface.hpp"
#include "rom/ROMMachine.hpp"
#include "storage/TargetPlatforms.hpp"

#include <climits>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace Analyser::Static {

// The option texts a target is built from.
class OptionSource {
public:
	// Whether the host set the key itself, rather than it holding the catalogue's default.
	virtual bool has_option(const char *key) const = 0;
	// Whether there is any value for the key.
	virtual bool holds_option(const char *key) const = 0;
	// The value for the key, or `fallback` when there is none.
	virtual std::string option_value(const char *key, const char *fallback) const = 0;

protected:
	~OptionSource() = default;
};

// One spelling of an enumerated option and the value it gives the field. Spellings are compared
// exactly, case included.
struct OptionSpelling {
	const char *text;
	int32_t value;

	template <typename Value>
	constexpr OptionSpelling(const char *choice_text, Value choice_value)
	    : text(choice_text), value(int32_t(choice_value)) {}
};

// A field of a family's target, reached through the family's own record type.
struct FieldAccess {
	void (*set)(Target &, int32_t) = nullptr;
	int32_t (*get)(const Target &) = nullptr;
};

namespace Detail {
template <typename> struct MemberOf;
template <typename Record, typename Field> struct MemberOf<Field Record::*> {
	using RecordType = Record;
	using FieldType = Field;
};
} // namespace Detail

// The field `member` of the record type it belongs to, which derives from Target.
template <auto member> constexpr FieldAccess field() {
	using Record = typename Detail::MemberOf<decltype(member)>::RecordType;
	using Field = typename Detail::MemberOf<decltype(member)>::FieldType;
	return {
	    [](Target &target, int32_t value) { static_cast<Record &>(target).*member = Field(value); },
	    [](const Target &target) { return int32_t(static_cast<const Record &>(target).*member); },
	};
}

// The value of `other` that leaves the field as it was.
constexpr int32_t KeepField = INT32_MIN;

// One option that sets one field of the target.
struct OptionRow {
	enum class Applies {
		// Without an analysed target always, from the option's value or the row's fallback; with one only
		// when the host set the option, so that what analysis chose stays otherwise.
		Usually,
		// Only when the host set the option, analysed target or not.
		WhenSet,
		// As Usually, but only when there is a value for the option at all.
		WhenHeld,
		// The floppy rule: the host's value when it set one; otherwise a mounted floppy disk gives the field
		// `disk_present` (over an analysed target only where that holds `no_disk`), and with no floppy and
		// no analysed target the field gets `no_disk`.
		FloppyRule,
		// Whatever `custom` does, for a rule no row expresses.
		Custom,
	};

	const char *key = nullptr;
	FieldAccess field;
	const char *fallback = nullptr;
	// The spellings of an enumerated option; none for a boolean one, whose texts are true as option
	// values are (Utility::TrueText::AnyCase).
	std::span<const OptionSpelling> choices;
	// What any other spelling gives; KeepField leaves the field as it was.
	int32_t other = 0;
	Applies applies = Applies::Usually;
	int32_t no_disk = 0, disk_present = 1;
	void (*custom)(Target &, const OptionSource &, bool analysed) = nullptr;
};

// Rows of the common forms.
template <auto member, typename Value>
constexpr OptionRow choice(const char *key, const char *fallback, std::span<const OptionSpelling> choices, Value other,
                           OptionRow::Applies applies = OptionRow::Applies::Usually) {
	return {.key = key,
	        .field = field<member>(),
	        .fallback = fallback,
	        .choices = choices,
	        .other = int32_t(other),
	        .applies = applies};
}
template <auto member>
constexpr OptionRow flag(const char *key, const char *fallback,
                         OptionRow::Applies applies = OptionRow::Applies::Usually) {
	return {.key = key, .field = field<member>(), .fallback = fallback, .applies = applies};
}
template <auto member, typename Value>
constexpr OptionRow floppy_rule(const char *key, Value no_disk, Value disk_present,
                                std::span<const OptionSpelling> choices = {}) {
	return {.key = key,
	        .field = field<member>(),
	        .choices = choices,
	        .other = int32_t(no_disk),
	        .applies = OptionRow::Applies::FloppyRule,
	        .no_disk = int32_t(no_disk),
	        .disk_present = int32_t(disk_present)};
}

// What a family asks of the files offered to it, where their extensions are not enough.
struct MediaChecks {
	// The platforms whose media this family's machine takes. A bay takes a file that this family's
	// analyser recognises, that opens as a medium of one of these platforms (a blank disk of its format,
	// a recording no analyser can read) or that `passes`; any other file, such as another machine's tape
	// under a shared extension, is refused.
	TargetPlatform::IntType platforms = 0;
	// Extensions ("|"-separated) of this family's bays whose files carry no mark of their machine (raw
	// dumps, sampled recordings, bare program files), which media gathering files under other machines'
	// platforms: a bay takes such a file whenever it opens as a medium.
	const char *unmarked_extensions = nullptr;

	// Whether `file` may be this family's medium; `strict` for a raw dump that must show itself to be one.
	// On failure `error`, when given, may receive a text for the user.
	bool (*passes)(const std::filesystem::path &file, bool strict, std::string *error) = nullptr;

	// Why a file of this family's kind of medium still cannot be used (a volume the machine cannot start
	// from, say), in words for the user; empty for a file that is no such medium. Identification gives it
	// for a file it finds nothing in.
	std::string (*unusable_because)(const std::filesystem::path &file) = nullptr;

	// Why the machine that `target` describes has nothing to read the medium of a bay of `kind` (the
	// `number`th bay of that kind) with: a deck the machine never had, a drive or interface its options
	// leave out. In words for the user that say what would fit; null where the machine reads it. A bay is
	// refused a file that the machine built with it would not read.
	const char *(*unreadable_because)(const Target &target, vy_brm::MediaBayKind kind, size_t number) = nullptr;

	// A session takes into its bays at creation only files that pass (strictly for ".bin" files), and
	// builds a machine only from a first mounted medium that passes.
	bool session_needs_medium = false;
	const char *no_medium = nullptr;      // the error when no bay holds a medium
	const char *invalid_medium = nullptr; // the error when the medium fails and `passes` gave no text

	// For a console that has nothing to run but its cartridge unless it holds ROMs of its own: whether the
	// machine `target` describes finds something to run (its BIOS) among the ROMs `fetcher` has. When it
	// does not and no bay holds a medium, a session builds no machine and says `no_medium`.
	bool (*runs_without_medium)(const Target &target, const ROMMachine::ROMFetcher &fetcher) = nullptr;

	// This family's cartridges carry the mark its machine's firmware looks for to enter one, which its
	// analyser checks: a cartridge bay takes only a cartridge that analysis finds to be this machine's,
	// however many machines' platforms its raw dump opens for.
	bool marked_cartridges = false;

	// Files with these extensions ("|"-separated) are this family's own: identification takes them only
	// when they pass.
	const char *own_extensions = nullptr;
	// Identification keeps this family's reading of a raw ".bin" dump only when the dump passes strictly.
	bool checks_raw_dumps = false;

	// Identification is at most this confident of this family for files with these extensions.
	const char *capped_extensions = nullptr;
	float confidence_cap = 1.0f;
};

// A family's rules for the target a session builds and the media offered to it.
struct TargetRules {
	// The target when analysis proposed none: every field at its default.
	std::unique_ptr<Target> (*make_default)() = nullptr;
	std::span<const OptionRow> rows;
	MediaChecks media;
};

// The default target of record type T.
template <typename T> std::unique_ptr<Target> make_default() { return std::make_unique<T>(); }

// Applies the rows in order: `analysed` when media analysis proposed the target, `floppy_mounted` when
// a floppy drive of the session holds a disk.
void apply_options(const TargetRules &rules, Target &target, const OptionSource &options, bool analysed,
                   bool floppy_mounted);

} // namespace Analyser::Static
