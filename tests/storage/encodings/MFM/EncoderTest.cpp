#include "storage/disk/encodings/MFM/Encoder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace Storage::Encodings::MFM;
using Storage::Disk::BitString;

namespace {

using Factory = std::function<std::unique_ptr<Encoder>(BitString &)>;

// Records `lead` stray cells, then a mark (so the CRC starts from a known value) and `before`, then
// whatever `run` adds, then one more byte (whose first clock depends on the run's last cell) and the CRC
// over all of it.
BitString record(const Factory &factory, int lead, const std::vector<uint8_t> &before,
                 const std::function<void(Encoder &)> &run) {
	BitString cells;
	for(int cell = 0; cell < lead; cell++)
		cells.push_back(cell & 1);
	const auto encoder = factory(cells);
	encoder->add_data_address_mark();
	for(const auto byte : before)
		encoder->add_byte(byte);
	run(*encoder);
	encoder->add_byte(0x00);
	encoder->add_crc(false);
	return cells;
}

} // namespace

// Runs are recorded a word at a time; what they record must be what a call per byte records, at every
// alignment within a word, after a byte ending in either cell, and for runs shorter and longer than a word.
TEST(MFMEncoder, RunsRecordWhatBytesOneAtATimeRecord) {
	const Factory factories[] = {[](BitString &cells) { return GetMFMEncoder(cells); },
	                             [](BitString &cells) { return GetFMEncoder(cells); }};
	const std::vector<uint8_t> befores[] = {{}, {0x01}, {0x80}, {0x4e, 0xa1}};
	const uint8_t values[] = {0x00, 0x01, 0x4e, 0x80, 0xe5, 0xff};

	for(size_t encoding = 0; encoding < std::size(factories); encoding++) {
		const auto &factory = factories[encoding];
		for(const int lead : {0, 5, 16, 63}) {
			for(const auto &before : befores) {
				for(size_t count = 0; count <= 11; count++) {
					SCOPED_TRACE(testing::Message() << "encoding " << encoding << ", lead " << lead << ", "
					                                << before.size() << " bytes before, " << count << " in the run");
					for(const auto value : values) {
						const auto copies =
						    record(factory, lead, before, [&](Encoder &encoder) { encoder.add_bytes(count, value); });
						const auto singly = record(factory, lead, before, [&](Encoder &encoder) {
							for(size_t c = 0; c < count; c++)
								encoder.add_byte(value);
						});
						EXPECT_EQ(copies, singly) << "copies of " << int(value);
					}

					std::vector<uint8_t> bytes(count);
					for(size_t c = 0; c < count; c++)
						bytes[c] = uint8_t(0x35 * c + 0x81 * (c & 1) + count);
					const auto run = record(factory, lead, before,
					                        [&](Encoder &encoder) { encoder.add_bytes(bytes.data(), count); });
					const auto singly = record(factory, lead, before, [&](Encoder &encoder) {
						for(const auto byte : bytes)
							encoder.add_byte(byte);
					});
					EXPECT_EQ(run, singly);
				}
			}
		}
	}
}
