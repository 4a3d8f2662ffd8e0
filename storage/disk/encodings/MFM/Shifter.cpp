/*
 * Gives the shifter its CRC register; one passed in must outlive the shifter's use.
 */
#include "storage/disk/encodings/MFM/Shifter.hpp"

using namespace Storage::Encodings::MFM;

Shifter::Shifter() : owned_crc_generator_(std::make_unique<CRC::CCITT>()), crc_generator_(owned_crc_generator_.get()) {}

Shifter::Shifter(CRC::CCITT *crc_generator) : crc_generator_(crc_generator) {}
