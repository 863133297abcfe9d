// The firmware pack built into the family A library: the Zstandard frame the
// build made from the generator's pack, in a section of its own
// (knet_firmware, so tools can take it out of the library again), and the
// once-initialisation the host election runs.
#include "varnik/knet/firmware.h"

#ifndef KNET_FIRMWARE_FRAME
#error "KNET_FIRMWARE_FRAME names the frame file"
#endif

asm(".pushsection knet_firmware,\"a\",@progbits\n"
    ".balign 16\n"
    ".hidden knetFirmwareFrame\n"
    ".globl knetFirmwareFrame\n"
    "knetFirmwareFrame:\n"
    ".incbin \"" KNET_FIRMWARE_FRAME "\"\n"
    ".hidden knetFirmwareFrameEnd\n"
    ".globl knetFirmwareFrameEnd\n"
    "knetFirmwareFrameEnd:\n"
    ".popsection\n");

extern "C" {
extern const uint8_t knetFirmwareFrame[] __attribute__((visibility("hidden")));
extern const uint8_t knetFirmwareFrameEnd[] __attribute__((visibility("hidden")));
}

namespace varnik::knet {

void LoadFirmwarePack() {
    const std::span<const uint8_t> frame(knetFirmwareFrame,
                                         std::size_t(knetFirmwareFrameEnd - knetFirmwareFrame));
    UnpackedPack pack = UnpackFirmwarePack(frame);
    if (!pack.data) return;
    if (pack.size != kFirmwarePackSize) {
        ReleaseUnpackedPack(pack);
        return;
    }
    PublishFirmwarePack(pack, FirmwareTable{kFirmwareImages, kFirmwareCrcStart});
}

} // namespace varnik::knet
