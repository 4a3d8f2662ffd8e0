#pragma once

#include "reflection/Enum.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

// Reflected records: objects whose fields can be listed, typed, read and written by name at run time.
// Targets, machine options and saved processor state are all such records.
//
// A record type T derives from StructImpl<T>, gives a `declare_fields(Declarer &)` that names each
// field once, and calls `declare_fields_once()` from its constructor body. Fields are recorded by their
// distance from the record's Struct part, so the per-type tables serve every object of the type:
//
//	struct State : public Reflection::StructImpl<State> {
//		enum class Mode : int32_t { Stopped, Running };
//		uint8_t registers[8]{};
//		Mode mode = Mode::Stopped;
//		struct { bool enabled = false; } timer;
//
//		State() { declare_fields_once(); }
//
//	private:
//		friend Reflection::StructImpl<State>;
//		void declare_fields(Declarer &declare) {
//			declare.declare_field(registers, "registers");  // an array: count_of answers 8
//			declare.declare_field(mode, "mode");
//			declare.declare_field(timer.enabled, "timer.enabled");
//			Reflection::Enum::declare<Mode>("Mode", "Stopped, Running");
//		}
//	};
//
// Registration happens in T's constructor body rather than in StructImpl's own constructor, because
// until then the object is not yet a T and its fields cannot be located through it.
namespace Reflection {

// Where and what one registered field is.
struct FieldInfo {
	const std::type_info *type = nullptr;
	size_t offset = 0; // bytes from the record's Struct part
	size_t size = 0;   // bytes of one element
	size_t count = 0;  // number of elements
};

class Struct {
public:
	// Every registered key of the record's type, each once.
	virtual std::vector<std::string> all_keys() const = 0;
	// The named field's declared type, or null for a key the type lacks.
	virtual const std::type_info *type_of(const std::string &name) const = 0;
	// The named field's element count, or 0 for a key the type lacks.
	virtual size_t count_of(const std::string &name) const = 0;
	// Copies one element's worth of bytes from `value` into element `index` of the field; no conversion.
	// An unknown key or an index at or beyond the field's count changes nothing.
	virtual void set(const std::string &name, const void *value, size_t index) = 0;
	// The address of the named field's storage, or null.
	virtual const void *get(const std::string &name) const = 0;
	virtual void *get(const std::string &name) = 0;
	// The member names the named enum field may take, in member order; empty for anything else.
	virtual std::vector<std::string> values_for(const std::string &name) const = 0;

	virtual ~Struct() = default;

	virtual bool always_true_predicate() const { return true; }
};

template <typename T> class StructImpl : public Struct {
public:
	// Handed to T::declare_fields, and only there: the one way to fill T's tables.
	class Declarer {
	public:
		// Registers `field`, which must lie inside the record being constructed, under `key`.
		// A key already registered keeps its first entry.
		template <typename F> void declare_field(const F &field, const std::string &key) {
			add(key, FieldInfo{&typeid(F), offset_of(&field), sizeof(F), 1});
		}
		template <typename F, size_t N> void declare_field(const F (&field)[N], const std::string &key) {
			add(key, FieldInfo{&typeid(F), offset_of(&field[0]), sizeof(F), N});
		}

		// Limits what values_for reports for the enum field at `field` to the listed values; the list
		// stops at its first negative value. The field is found by where it lies, not by its key; a field
		// that was not registered gets no restriction, and a key restricted twice keeps its first set.
		template <typename F> void restrict_enum_values(const F &field, std::initializer_list<int> values) {
			Tables &t = tables();
			const size_t offset = offset_of(&field);
			const std::string *key = nullptr;
			for(const auto &entry : t.fields) {
				if(entry.second.offset == offset) {
					key = &entry.first;
					break;
				}
			}
			if(!key) return;

			std::vector<bool> flags(8, false);
			for(const int value : values) {
				if(value < 0) break;
				while(size_t(value) >= flags.size())
					flags.resize(flags.size() * 2, false);
				flags[size_t(value)] = true;
			}
			t.permitted.emplace(*key, std::move(flags));
		}

	private:
		friend class StructImpl;
		explicit Declarer(const StructImpl &owner) : base_(owner.base()) {}

		size_t offset_of(const void *field) const { return size_t(static_cast<const uint8_t *>(field) - base_); }

		static void add(const std::string &key, const FieldInfo &info) {
			Tables &t = tables();
			if(t.fields.emplace(key, info).second) t.keys.push_back(key);
		}

		const uint8_t *base_;
	};

	std::vector<std::string> all_keys() const override {
		declare_fields_once();
		return tables().keys;
	}

	const std::type_info *type_of(const std::string &name) const override {
		const FieldInfo *info = find(name);
		return info ? info->type : nullptr;
	}

	size_t count_of(const std::string &name) const override {
		const FieldInfo *info = find(name);
		return info ? info->count : 0;
	}

	void set(const std::string &name, const void *value, size_t index) override {
		const FieldInfo *info = find(name);
		if(!info || !value || index >= info->count) return;
		std::memcpy(const_cast<uint8_t *>(base()) + info->offset + index * info->size, value, info->size);
	}

	const void *get(const std::string &name) const override {
		const FieldInfo *info = find(name);
		return info ? base() + info->offset : nullptr;
	}

	void *get(const std::string &name) override {
		return const_cast<void *>(static_cast<const StructImpl *>(this)->get(name));
	}

	std::vector<std::string> values_for(const std::string &name) const override {
		const FieldInfo *info = find(name);
		if(!info || !info->type) return {};

		auto members = Enum::members_of(*info->type);
		if(members.empty()) return members;

		const Tables &t = tables();
		const auto permitted = t.permitted.find(name);
		if(permitted == t.permitted.end()) return members;

		std::vector<std::string> result;
		const auto &flags = permitted->second;
		for(size_t index = 0; index < members.size() && index < flags.size(); ++index) {
			if(flags[index]) result.push_back(std::move(members[index]));
		}
		return result;
	}

protected:
	StructImpl() = default;
	StructImpl(const StructImpl &) = default;
	StructImpl &operator=(const StructImpl &) = default;

	// Registers T's fields the first time any T is made in the process; later calls only check a flag.
	// T's constructor body calls it, once T is whole enough for its fields to be located. Every query
	// calls it too, so a type that forgets still answers correctly.
	void declare_fields_once() const {
		std::call_once(tables().once, [this] {
			Declarer declarer(*this);
			const_cast<T *>(static_cast<const T *>(this))->declare_fields(declarer);
		});
	}

private:
	// One set of tables per record type, filled once under `once` and only read afterwards.
	struct Tables {
		std::once_flag once;
		std::unordered_map<std::string, FieldInfo> fields;
		std::vector<std::string> keys; // registration order
		std::unordered_map<std::string, std::vector<bool>> permitted;
	};

	static Tables &tables() {
		static Tables instance;
		return instance;
	}

	const uint8_t *base() const { return reinterpret_cast<const uint8_t *>(static_cast<const Struct *>(this)); }

	const FieldInfo *find(const std::string &name) const {
		declare_fields_once();
		const Tables &t = tables();
		const auto found = t.fields.find(name);
		return found == t.fields.end() ? nullptr : &found->second;
	}
};

// Stores an integer into a field of type int, of any other fixed-width integer type (cut to its width,
// keeping the low bits of the two's-complement form), or of an announced enum (as a 32-bit value,
// not checked against the members). Answers false, changing nothing, for a key the record lacks and
// for any other type: bool, plain char, floating point, unannounced enums.
bool set(Struct &target, const std::string &name, int64_t value, size_t index = 0);
bool set(Struct &target, const std::string &name, int value, size_t index = 0);

// Stores a bool into a bool field; refuses every other type.
bool set(Struct &target, const std::string &name, bool value, size_t index = 0);

} // namespace Reflection
