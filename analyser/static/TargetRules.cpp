/*
 * Walks a family's option rows in declared order and writes each resulting number into the target
 * through the row's field accessors, so a later row overwrites an earlier one on the same field
 * and a custom rule sees what earlier rows left.
 */
#include "analyser/static/TargetRules.hpp"

#include "utility/TrueText.hpp"

namespace Analyser::Static {

namespace {

// The field's value for an option text; KeepField when it is to stay as it is.
int32_t value_for(const OptionRow &row, const std::string &text) {
	// A boolean row yields only 0 or 1, so its `other` is never consulted.
	if(row.choices.empty()) return Utility::text_is_true(text, Utility::TrueText::AnyCase);
	for(const auto &choice : row.choices) {
		if(text == choice.text) return choice.value;
	}
	return row.other;
}

void set(const OptionRow &row, Target &target, const std::string &text) {
	const int32_t value = value_for(row, text);
	if(value != KeepField) row.field.set(target, value);
}

} // namespace

void apply_options(const TargetRules &rules, Target &target, const OptionSource &options, bool analysed,
                   bool floppy_mounted) {
	using Applies = OptionRow::Applies;
	for(const auto &row : rules.rows) {
		switch(row.applies) {
		case Applies::Usually:
			if(analysed && !options.has_option(row.key)) break;
			set(row, target, options.option_value(row.key, row.fallback));
			break;

		case Applies::WhenSet:
			if(options.has_option(row.key)) set(row, target, options.option_value(row.key, row.fallback));
			break;

		case Applies::WhenHeld:
			// Having passed the first test the key has a value, so the empty fallback below is not
			// expected to be used.
			if(!options.holds_option(row.key) || (analysed && !options.has_option(row.key))) break;
			set(row, target, options.option_value(row.key, ""));
			break;

		case Applies::FloppyRule:
			if(options.has_option(row.key)) {
				set(row, target, options.option_value(row.key, ""));
			} else if(floppy_mounted) {
				// With `no_disk` 0 and `disk_present` 1, an analysed target holding 2 keeps 2,
				// while one holding 0 becomes 1.
				if(!analysed || row.field.get(target) == row.no_disk) row.field.set(target, row.disk_present);
			} else if(!analysed) {
				row.field.set(target, row.no_disk);
			}
			break;

		case Applies::Custom:
			row.custom(target, options, analysed);
			break;
		}
	}
}

} // namespace Analyser::Static
