// Host cost of the SCSI bus: a Macintosh-rate bus with an NCR 5380 reading 32 KB at a time from a disk
// target by pseudo-DMA, polled as a machine's driver polls it, with the bus run one unit at a time.
// Prints bus units and bytes per CPU second; under callgrind, divide the instruction count by the units
// printed.

#include "CPUTime.hpp"
#include "components/5380/ncr5380.hpp"
#include "components/SCSI/DirectAccessDevice.hpp"
#include "components/SCSI/Target.hpp"
#include "storage/MassStorage/MassStorageDevice.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

// A disk held in memory, so that only the bus, the target and the controller are measured.
struct MemoryDisk : public Storage::MassStorage::MassStorageDevice {
	size_t get_block_size() const override { return 512; }
	size_t get_number_of_blocks() const override { return 4096; }
	std::vector<uint8_t> get_block(size_t address) override { return std::vector<uint8_t>(512, uint8_t(address)); }
	void set_block(size_t, const std::vector<uint8_t> &) override {}
};

constexpr int Rate = 15'667'200;
constexpr int TargetID = 6;

struct Machine {
	SCSI::Bus bus{Rate};
	NCR::NCR5380::NCR5380 chip{bus, Rate};
	SCSI::Target::Target<SCSI::DirectAccessDevice> target{bus, TargetID};
	long long units = 0;

	template <typename Condition> void wait(Condition condition) {
		while(!condition()) {
			bus.run_for(1);
			++units;
		}
	}
	void wait_status(uint8_t mask, bool set) {
		wait([&] { return bool(chip.read(4) & mask) == set; });
	}

	// Selection, a 10-byte command by programmed I/O, data by pseudo-DMA, status and message by hand.
	unsigned read(uint32_t address, uint16_t blocks) {
		const uint8_t command[] = {0x28,
		                           0,
		                           uint8_t(address >> 24),
		                           uint8_t(address >> 16),
		                           uint8_t(address >> 8),
		                           uint8_t(address),
		                           0,
		                           uint8_t(blocks >> 8),
		                           uint8_t(blocks),
		                           0};
		chip.write(2, 0x00);
		chip.write(0, uint8_t(0x80 | (1 << TargetID)));
		chip.write(1, 0x05);
		wait_status(0x40, true);
		chip.write(1, 0x00);

		chip.write(3, 0x02);
		for(const uint8_t byte : command) {
			wait_status(0x20, true);
			chip.write(0, byte);
			chip.write(1, 0x11);
			wait_status(0x20, false);
			chip.write(1, 0x00);
		}

		unsigned sum = 0;
		wait_status(0x20, true);
		chip.write(3, 0x01);
		chip.write(2, 0x02);
		chip.write(7, 0);
		for(size_t c = 0; c < size_t(blocks) * 512; c++) {
			wait([&] { return chip.dma_request(); });
			sum += chip.dma_read();
		}
		wait([&] { return !(chip.read(5) & 0x01); });
		chip.write(2, 0x00);

		for(const uint8_t phase : {0x03, 0x07}) {
			wait_status(0x20, true);
			chip.write(3, phase);
			sum += chip.read(0);
			chip.write(1, 0x10);
			wait_status(0x20, false);
			chip.write(1, 0x00);
		}
		wait_status(0x40, false);
		return sum;
	}
};

} // namespace

int main(int argc, char **argv) {
	const long long transfers = argc > 1 ? std::max(1LL, std::atoll(argv[1])) : 40;

	Machine machine;
	machine.target.set_storage(std::make_shared<MemoryDisk>());
	unsigned sum = 0;

	const double start = cpu_seconds();
	for(long long transfer = 0; transfer < transfers; transfer++) {
		sum += machine.read(uint32_t(transfer * 64 % 4032), 64);
	}
	const double seconds = cpu_seconds() - start;
	const double bytes = double(transfers) * 64 * 512;
	std::printf("SCSI: %lld bus units, %.1f million units and %.2f MB per CPU second (checksum %u)\n", machine.units,
	            double(machine.units) / seconds / 1e6, bytes / seconds / 1e6, sum);
	return 0;
}
