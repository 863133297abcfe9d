// The device information record. Every driver request, transport call and
// get-info / put-info export moves this record: `_ADC_INFO` (1176 bytes, the
// record of the first board types and of every get-info and put-info call)
// and `_ADC_INFO_EXT` (2048 bytes), whose first 1176 bytes are exactly
// `_ADC_INFO`. The layout is a wire contract with the kernel drivers, the
// Ethernet driver libraries, the Bluetooth library and the oscilloscope
// program: little-endian, every field naturally aligned, every offset pinned
// below. Addresses kept here are 32-bit: the memory they name lies below 4 GiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Fields shared by both sizes, offsets 0 to 1171.
#define QUORIN_ADC_INFO_COMMON_FIELDS                                                                        \
    int16_t SubDevice;        /*    0 half of a two-device board (types 0-3) */                              \
    int16_t TypeADC;          /*    2 0 ADC, 1 DAC; the side a request addresses */                          \
    uint16_t EnableADC;       /*    4 */                                                                     \
    uint16_t EnableDAC;       /*    6 */                                                                     \
    uint16_t OptionFlags;     /*    8 0x02 ICP, 0x04 attenuator, 0x40 PWM, 0x80 port mode, 0x200 UART, 0x800 \
                                 charge */                                                                   \
    int16_t Start;            /*   10 1 while the ADC acquires */                                            \
    uint32_t Channel;         /*   12 enabled ADC channel mask */                                            \
    uint32_t HCPChannel;      /*   16 ICP supply mask */                                                     \
    uint32_t ChannelExtra;    /*   20 */                                                                     \
    uint16_t NumberInput;     /*   24 */                                                                     \
    uint16_t NumberOutDAC;    /*   26 */                                                                     \
    uint16_t KodAmplify[32];  /*   28 */                                                                     \
    uint16_t TypeConnection;  /*   92 1 board, 2 USB, 3 network */                                           \
    uint16_t Reserved94;      /*   94 */                                                                     \
    double Amplify[32];       /*   96 */                                                                     \
    uint16_t PRUS[32];        /*  352 type 13: OscSettings block */                                          \
    double PreAmplify[32];    /*  416 */                                                                     \
    uint16_t Atten[4];        /*  672 */                                                                     \
    double AttenFactorDAC[4]; /*  680 */                                                                     \
    int16_t EnaExtStart;      /*  712 */                                                                     \
    int16_t EnaExtFreq;       /*  714 */                                                                     \
    int16_t CycleADC;         /*  716 */                                                                     \
    int16_t MasterSynchr;     /*  718 */                                                                     \
    uint16_t ModaADC;         /*  720 low byte mode, high byte exclusive flags / owner mark */               \
    int16_t EnaExtStartDAC;   /*  722 */                                                                     \
    int16_t EnaExtFreqDAC;    /*  724 */                                                                     \
    uint16_t Reserved726;     /*  726 */                                                                     \
    double FreqADC;           /*  728 */                                                                     \
    double BaseFreqADC;       /*  736 */                                                                     \
    double ExtOporFreq;       /*  744 */                                                                     \
    uint32_t Rate;            /*  752 */                                                                     \
    uint32_t InterruptADC;    /*  756 */                                                                     \
    uint32_t BufferADCServer; /*  760 type 20: ADC buffer address */                                         \
    uint32_t BufferDACServer; /*  764 type 20: DAC buffer address */                                         \
    uint32_t BufferADC;       /*  768 ADC ring address in the caller (below 4 GiB) */                        \
    uint32_t BufferDAC;       /*  772 */                                                                     \
    uint32_t SizeBufferADC;   /*  776 in 16-bit samples */                                                   \
    uint32_t SizeBufferDAC;   /*  780 */                                                                     \
    uint32_t PointerADC;      /*  784 write position in samples */                                           \
    uint32_t PointerDAC;      /*  788 */                                                                     \
    uint32_t Reserved792;     /*  792 */                                                                     \
    uint16_t BitsADC;         /*  796 */                                                                     \
    uint16_t BitsDAC;         /*  798 */                                                                     \
    uint16_t WordsADC;        /*  800 */                                                                     \
    uint16_t WordsDAC;        /*  802 */                                                                     \
    uint16_t QuantityChannelDigPort; /*  804 */                                                              \
    uint16_t Reserved806;            /*  806 */                                                              \
    double DigitalResolADC;          /*  808 */                                                              \
    double DigitalResolDAC;          /*  816 */                                                              \
    double MaxFreqADC;               /*  824 */                                                              \
    uint16_t QuantityChannelADC;     /*  832 */                                                              \
    uint16_t QuantityChannelDAC;     /*  834 */                                                              \
    uint16_t QuantityChannelVirtual; /*  836 */                                                              \
    uint16_t Reserved838;            /*  838 */                                                              \
    uint32_t FlagWord;               /*  840 driver flags; low half of the caller's pid in ring mapping */   \
    uint32_t FlagWordHigh;           /*  844 */                                                              \
    uint64_t RecordTime;             /*  848 FILETIME of a record read; first quartz counter reading */      \
    uint64_t QuartzSecondCount;      /*  856 */                                                              \
    uint64_t QuartzDifference;       /*  864 */                                                              \
    uint64_t QuartzFrequency;        /*  872 */                                                              \
    uint32_t ErrorCode;              /*  880 */                                                              \
    uint16_t ModifyCode;             /*  884 */                                                              \
    uint16_t Reserved886;            /*  886 */                                                              \
    uint32_t ParamDSP;               /*  888 */                                                              \
    uint32_t CommandBlock;           /*  892 address of a 512-byte block below 4 GiB */                      \
    uint32_t CommandBlockSize;       /*  896 */                                                              \
    uint32_t ChannelRequest;         /*  900 */                                                              \
    uint16_t TestCode[3];            /*  904 */                                                              \
    uint16_t SerialNumberDSP;        /*  910 */                                                              \
    uint16_t ModelNumber;            /*  912 */                                                              \
    uint16_t Reserved914;            /*  914 */                                                              \
    char VersionText[32];            /*  916 */                                                              \
    char NameDevice[16];             /*  948 */                                                              \
    uint8_t Reserved964[12];         /*  964 */                                                              \
    uint32_t SerialNumberLong;       /*  976 */                                                              \
    char DriverVersion[64];          /*  980 */                                                              \
    uint32_t InterruptDAC;           /* 1044 */                                                              \
    uint32_t StartDAC;               /* 1048 */                                                              \
    uint32_t MaxInterruptADC;        /* 1052 */                                                              \
    uint32_t MaxInterruptDAC;        /* 1056 */                                                              \
    uint32_t ChannelDAC;             /* 1060 */                                                              \
    uint32_t CycleDAC;               /* 1064 */                                                              \
    uint32_t ExtCycle;               /* 1068 */                                                              \
    double FreqDAC;                  /* 1072 */                                                              \
    double ExtFreqDAC;               /* 1080 */                                                              \
    double MaxFreqDAC;               /* 1088 */                                                              \
    uint32_t RateDAC;                /* 1096 */                                                              \
    uint32_t DigitalInput;           /* 1100 */                                                              \
    uint32_t DigitalOutput;          /* 1104 */                                                              \
    uint32_t Overflow;               /* 1108 */                                                              \
    uint32_t DeviceIdentity;         /* 1112 */                                                              \
    uint32_t ChannelDiff;            /* 1116 */                                                              \
    uint32_t DigitalOutEnable;       /* 1120 */                                                              \
    uint16_t SizePacketADC;          /* 1124 */                                                              \
    uint16_t SizePacketDAC;          /* 1126 */                                                              \
    uint16_t MaxSizePacketADC;       /* 1128 */                                                              \
    uint16_t MaxSizePacketDAC;       /* 1130 */                                                              \
    uint16_t QuantityPacketsADC;     /* 1132 */                                                              \
    uint16_t QuantityPacketsDAC;     /* 1134 */                                                              \
    uint16_t MaxQuantityPacketsADC;  /* 1136 */                                                              \
    uint16_t MaxQuantityPacketsDAC;  /* 1138 */                                                              \
    uint16_t ControlPWM;             /* 1140 */                                                              \
    uint16_t DividerPWM;             /* 1142 */                                                              \
    uint16_t PeriodPWM;              /* 1144 */                                                              \
    uint16_t OnDutyPWM[3];           /* 1146 */                                                              \
    uint16_t ShiftPWM[2];            /* 1152 */                                                              \
    uint16_t Revision;               /* 1156 */                                                              \
    uint8_t Reserved1158[14];        /* 1158 */

// The short record: the shared fields fill bytes 0 to 1171 and one float closes it at 1176. That
// total is 147 x 8, so the 8-byte alignment the doubles impose adds no tail padding. The
// one-element array has the name, type and place of the extension's first element, so code using
// index 0 works on either record; index 1 already lies outside this one.
struct _ADC_INFO {
    // Both structs expand the same field list, so a field cannot move in one and stay behind in
    // the other. That lets the helpers below take a plain record pointer and read the shared
    // fields without knowing which size they were given.
    QUORIN_ADC_INFO_COMMON_FIELDS
    float DigitalResolChanADC[1]; // 1172: the first element of the extension's array
};

// The long record: the same prefix, then per-channel arrays and state up to 2048 bytes. A short
// record's bytes can be copied onto its start and keep their meaning, except the word at 1172,
// which here begins a 32-element array; extendShortRecord clears it for that reason.
struct _ADC_INFO_EXT {
    // Ends at 1172, which is a multiple of 4 but not of 8. A float can follow directly, while a
    // double placed here would make the compiler insert four bytes and shift everything after it.
    QUORIN_ADC_INFO_COMMON_FIELDS
    float DigitalResolChanADC[32];   // 1172
    // Starts where the 32 ADC floats end: 1172 + 32 x 4 = 1300. Its own four floats take it to
    // 1316.
    float DigitalResolChanDAC[4];    // 1300
    uint32_t SizeBufferDSPDAC;       // 1316
    uint32_t MaxSizeBufferDSPDAC;    // 1320
    // Fills 1324 to 1327 so that the double after it lies on a multiple of 8 (1328 = 166 x 8). The
    // compiler would pad here anyway; naming the bytes makes them part of the layout and lets an
    // assertion pin them.
    uint32_t Reserved1324;           // 1324
    double ExtOporFreqDAC;           // 1328
    // Calibration offsets are signed, one per channel: 32 x 4 bytes reach 1464, and the four DAC
    // entries reach 1480, again a multiple of 8 for the 64-bit times that follow.
    int32_t CalibrOffsetADC[32];     // 1336
    int32_t CalibrOffsetDAC[4];      // 1464
    uint64_t StartTime;              // 1480
    uint64_t GPSTime;                // 1488
    // Kept as raw bytes, so the compiler does not align or interpret anything inside. Its 36 bytes
    // end at 1532, where the 16-bit generator words continue.
    uint8_t SynchrState[36];         // 1496 Ethernet families' time state
    uint16_t GeneratorCaps;          // 1532
    uint16_t GeneratorState;         // 1534
    int32_t SineFrequency;           // 1536
    int32_t SineAmplitude;           // 1540
    int32_t SineOffset;              // 1544
    uint16_t DacMuxCaps;             // 1548
    uint16_t DacMuxMode;             // 1550
    uint16_t DacMuxWait;             // 1552
    // Ten reserved bytes hold the request word at 1564. They can only be split into named fields
    // if the total stays ten, otherwise the offsets of all later fields change.
    uint8_t Reserved1554[10];        // 1554
    uint16_t DacMuxWaitRequest;      // 1564
    // Six bytes from 1566 to 1571 put StartCount at 1572, and its four bytes in turn bring the
    // 64-bit counters to 1576 = 197 x 8.
    uint8_t Reserved1566[6];         // 1566
    uint32_t StartCount;             // 1572 ADC starts since the link opened
    uint64_t SamplesADC;             // 1576 words moved through the rings since the start
    uint64_t SamplesDAC;             // 1584
    uint64_t MillisADC;              // 1592
    uint64_t MillisDAC;              // 1600
    // Holds LinkSeconds at 1616; the 64-bit counters before it end at 1608.
    uint8_t Reserved1608[8];         // 1608
    uint32_t LinkSeconds;            // 1616
    uint32_t FlagMismatches;         // 1620
    uint32_t WritesPerSecondPlusOne; // 1624
    uint32_t KiBPerSecondPlusOne;    // 1628
    uint32_t ChargeChannel;          // 1632
    uint16_t DeviceEventCounters[2]; // 1636
    uint16_t AttenEx[4];             // 1640
    uint32_t ChannelStatusFilter;    // 1648
    uint32_t ExternalStopButton;     // 1652
    float DacStepValue;              // 1656 set by the Ethernet families
    uint8_t DacOutputFlags[4];       // 1660
    uint8_t DacOutputValues[4];      // 1664
    // The tail that brings the record to 2048 bytes (1668 + 380). A new field is carved from its
    // front and the array shortened by the same amount: a uint32_t at 1668 leaves 376 bytes from
    // 1672. A 64-bit field would first need four bytes of filler, since 1668 is not a multiple of
    // 8.
    uint8_t Reserved1668[380];       // 1668
};

namespace varnik::quorin {

// Record sizes in bytes. They are written as literals and not taken from sizeof, so the assertions
// below compare the compiler's layout with an independent number.
inline constexpr std::size_t kInfoSize = 1176;
inline constexpr std::size_t kInfoExtSize = 2048;
// Equals kInfoSize - 4, the start of the last word of the short record.
inline constexpr std::size_t kOffsetWord1172 = 1172;

// An unpinned change at the end of a struct, such as a shorter reserved tail, moves no field and
// would pass every offset check; only the size checks catch it.
static_assert(sizeof(_ADC_INFO) == kInfoSize);
static_assert(sizeof(_ADC_INFO_EXT) == kInfoExtSize);

// Checks one field in both structs at compile time. The last assertion has no semicolon because
// each use supplies it. Only the position is tested: changing an array's length shows up at the
// next field, but replacing a uint32_t by a float of the same size passes unnoticed.
#define QUORIN_CHECK_OFFSET(field, offset)                                                                   \
    static_assert(offsetof(_ADC_INFO, field) == (offset));                                                   \
    static_assert(offsetof(_ADC_INFO_EXT, field) == (offset))
QUORIN_CHECK_OFFSET(SubDevice, 0);
QUORIN_CHECK_OFFSET(TypeADC, 2);
QUORIN_CHECK_OFFSET(EnableADC, 4);
QUORIN_CHECK_OFFSET(EnableDAC, 6);
QUORIN_CHECK_OFFSET(OptionFlags, 8);
QUORIN_CHECK_OFFSET(Start, 10);
QUORIN_CHECK_OFFSET(Channel, 12);
QUORIN_CHECK_OFFSET(HCPChannel, 16);
QUORIN_CHECK_OFFSET(ChannelExtra, 20);
QUORIN_CHECK_OFFSET(NumberInput, 24);
QUORIN_CHECK_OFFSET(NumberOutDAC, 26);
QUORIN_CHECK_OFFSET(KodAmplify, 28);
QUORIN_CHECK_OFFSET(TypeConnection, 92);
// Bytes 94 and 95 are the gap between a 16-bit word and the doubles that must start at 96 = 12 x
// 8. The other two- and four-byte reserved fields in this list likewise give names to bytes that
// would otherwise be gaps or unnamed words.
QUORIN_CHECK_OFFSET(Reserved94, 94);
QUORIN_CHECK_OFFSET(Amplify, 96);
// This position is shared with kOscSettingsOffset below: 32 words of 2 bytes cover 352 to 415,
// exactly the size of OscSettings, and PreAmplify follows at 416. Moving or resizing PRUS would
// make the oscilloscope block overlap other fields.
QUORIN_CHECK_OFFSET(PRUS, 352);
QUORIN_CHECK_OFFSET(PreAmplify, 416);
QUORIN_CHECK_OFFSET(Atten, 672);
QUORIN_CHECK_OFFSET(AttenFactorDAC, 680);
QUORIN_CHECK_OFFSET(EnaExtStart, 712);
QUORIN_CHECK_OFFSET(EnaExtFreq, 714);
QUORIN_CHECK_OFFSET(CycleADC, 716);
QUORIN_CHECK_OFFSET(MasterSynchr, 718);
QUORIN_CHECK_OFFSET(ModaADC, 720);
QUORIN_CHECK_OFFSET(EnaExtStartDAC, 722);
QUORIN_CHECK_OFFSET(EnaExtFreqDAC, 724);
// Two bytes after the last 16-bit DAC switch, so that FreqADC starts at 728 = 91 x 8.
QUORIN_CHECK_OFFSET(Reserved726, 726);
QUORIN_CHECK_OFFSET(FreqADC, 728);
QUORIN_CHECK_OFFSET(BaseFreqADC, 736);
QUORIN_CHECK_OFFSET(ExtOporFreq, 744);
QUORIN_CHECK_OFFSET(Rate, 752);
QUORIN_CHECK_OFFSET(InterruptADC, 756);
QUORIN_CHECK_OFFSET(BufferADCServer, 760);
QUORIN_CHECK_OFFSET(BufferDACServer, 764);
QUORIN_CHECK_OFFSET(BufferADC, 768);
QUORIN_CHECK_OFFSET(BufferDAC, 772);
// The size counts samples, so the ring takes twice as many bytes: 65536 here means 131072 bytes of
// memory. PointerADC uses the same unit and must be doubled as well before it is used as a byte
// offset.
QUORIN_CHECK_OFFSET(SizeBufferADC, 776);
QUORIN_CHECK_OFFSET(SizeBufferDAC, 780);
QUORIN_CHECK_OFFSET(PointerADC, 784);
QUORIN_CHECK_OFFSET(PointerDAC, 788);
QUORIN_CHECK_OFFSET(Reserved792, 792);
QUORIN_CHECK_OFFSET(BitsADC, 796);
QUORIN_CHECK_OFFSET(BitsDAC, 798);
QUORIN_CHECK_OFFSET(WordsADC, 800);
QUORIN_CHECK_OFFSET(WordsDAC, 802);
QUORIN_CHECK_OFFSET(QuantityChannelDigPort, 804);
QUORIN_CHECK_OFFSET(Reserved806, 806);
QUORIN_CHECK_OFFSET(DigitalResolADC, 808);
QUORIN_CHECK_OFFSET(DigitalResolDAC, 816);
QUORIN_CHECK_OFFSET(MaxFreqADC, 824);
QUORIN_CHECK_OFFSET(QuantityChannelADC, 832);
QUORIN_CHECK_OFFSET(QuantityChannelDAC, 834);
QUORIN_CHECK_OFFSET(QuantityChannelVirtual, 836);
QUORIN_CHECK_OFFSET(Reserved838, 838);
// flagWord64 and setFlagWord64 use the literal 840 and take eight bytes, so this field and
// FlagWordHigh must stay adjacent and in this order, low half first.
QUORIN_CHECK_OFFSET(FlagWord, 840);
QUORIN_CHECK_OFFSET(FlagWordHigh, 844);
QUORIN_CHECK_OFFSET(RecordTime, 848);
QUORIN_CHECK_OFFSET(QuartzSecondCount, 856);
QUORIN_CHECK_OFFSET(QuartzDifference, 864);
QUORIN_CHECK_OFFSET(QuartzFrequency, 872);
// recordRule reads this word and Overflow at 1108 through the short struct even when it is handed
// an extended record, which works because both checks hold for both structs.
QUORIN_CHECK_OFFSET(ErrorCode, 880);
QUORIN_CHECK_OFFSET(ModifyCode, 884);
QUORIN_CHECK_OFFSET(Reserved886, 886);
QUORIN_CHECK_OFFSET(ParamDSP, 888);
QUORIN_CHECK_OFFSET(CommandBlock, 892);
QUORIN_CHECK_OFFSET(CommandBlockSize, 896);
QUORIN_CHECK_OFFSET(ChannelRequest, 900);
QUORIN_CHECK_OFFSET(TestCode, 904);
QUORIN_CHECK_OFFSET(SerialNumberDSP, 910);
QUORIN_CHECK_OFFSET(ModelNumber, 912);
QUORIN_CHECK_OFFSET(Reserved914, 914);
QUORIN_CHECK_OFFSET(VersionText, 916);
QUORIN_CHECK_OFFSET(NameDevice, 948);
// Twelve bytes after the device name: 948 + 16 = 964, and 964 + 12 = 976 for the long serial
// number.
QUORIN_CHECK_OFFSET(Reserved964, 964);
QUORIN_CHECK_OFFSET(SerialNumberLong, 976);
QUORIN_CHECK_OFFSET(DriverVersion, 980);
QUORIN_CHECK_OFFSET(InterruptDAC, 1044);
QUORIN_CHECK_OFFSET(StartDAC, 1048);
QUORIN_CHECK_OFFSET(MaxInterruptADC, 1052);
QUORIN_CHECK_OFFSET(MaxInterruptDAC, 1056);
QUORIN_CHECK_OFFSET(ChannelDAC, 1060);
QUORIN_CHECK_OFFSET(CycleDAC, 1064);
QUORIN_CHECK_OFFSET(ExtCycle, 1068);
QUORIN_CHECK_OFFSET(FreqDAC, 1072);
QUORIN_CHECK_OFFSET(ExtFreqDAC, 1080);
QUORIN_CHECK_OFFSET(MaxFreqDAC, 1088);
QUORIN_CHECK_OFFSET(RateDAC, 1096);
QUORIN_CHECK_OFFSET(DigitalInput, 1100);
QUORIN_CHECK_OFFSET(DigitalOutput, 1104);
QUORIN_CHECK_OFFSET(Overflow, 1108);
QUORIN_CHECK_OFFSET(DeviceIdentity, 1112);
QUORIN_CHECK_OFFSET(ChannelDiff, 1116);
QUORIN_CHECK_OFFSET(DigitalOutEnable, 1120);
QUORIN_CHECK_OFFSET(SizePacketADC, 1124);
QUORIN_CHECK_OFFSET(SizePacketDAC, 1126);
QUORIN_CHECK_OFFSET(MaxSizePacketADC, 1128);
QUORIN_CHECK_OFFSET(MaxSizePacketDAC, 1130);
QUORIN_CHECK_OFFSET(QuantityPacketsADC, 1132);
QUORIN_CHECK_OFFSET(QuantityPacketsDAC, 1134);
QUORIN_CHECK_OFFSET(MaxQuantityPacketsADC, 1136);
QUORIN_CHECK_OFFSET(MaxQuantityPacketsDAC, 1138);
QUORIN_CHECK_OFFSET(ControlPWM, 1140);
QUORIN_CHECK_OFFSET(DividerPWM, 1142);
QUORIN_CHECK_OFFSET(PeriodPWM, 1144);
QUORIN_CHECK_OFFSET(OnDutyPWM, 1146);
QUORIN_CHECK_OFFSET(ShiftPWM, 1152);
QUORIN_CHECK_OFFSET(Revision, 1156);
// Fourteen bytes finish the shared list: 1158 + 14 = 1172. A field added to the common part has to
// come out of reserved bytes like these, because both structs continue at 1172.
QUORIN_CHECK_OFFSET(Reserved1158, 1158);
// Last field present in both structs. With it in place, the two layouts agree over the whole 1176
// bytes of the short record.
QUORIN_CHECK_OFFSET(DigitalResolChanADC, 1172);
#undef QUORIN_CHECK_OFFSET

// The same check for fields that exist only in the long record, so it names just one struct.
#define QUORIN_CHECK_EXT_OFFSET(field, offset) static_assert(offsetof(_ADC_INFO_EXT, field) == (offset))
QUORIN_CHECK_EXT_OFFSET(DigitalResolChanDAC, 1300);
QUORIN_CHECK_EXT_OFFSET(SizeBufferDSPDAC, 1316);
QUORIN_CHECK_EXT_OFFSET(MaxSizeBufferDSPDAC, 1320);
QUORIN_CHECK_EXT_OFFSET(Reserved1324, 1324);
QUORIN_CHECK_EXT_OFFSET(ExtOporFreqDAC, 1328);
QUORIN_CHECK_EXT_OFFSET(CalibrOffsetADC, 1336);
QUORIN_CHECK_EXT_OFFSET(CalibrOffsetDAC, 1464);
QUORIN_CHECK_EXT_OFFSET(StartTime, 1480);
QUORIN_CHECK_EXT_OFFSET(GPSTime, 1488);
QUORIN_CHECK_EXT_OFFSET(SynchrState, 1496);
QUORIN_CHECK_EXT_OFFSET(GeneratorCaps, 1532);
QUORIN_CHECK_EXT_OFFSET(GeneratorState, 1534);
QUORIN_CHECK_EXT_OFFSET(SineFrequency, 1536);
QUORIN_CHECK_EXT_OFFSET(SineAmplitude, 1540);
QUORIN_CHECK_EXT_OFFSET(SineOffset, 1544);
QUORIN_CHECK_EXT_OFFSET(DacMuxCaps, 1548);
QUORIN_CHECK_EXT_OFFSET(DacMuxMode, 1550);
QUORIN_CHECK_EXT_OFFSET(DacMuxWait, 1552);
QUORIN_CHECK_EXT_OFFSET(Reserved1554, 1554);
QUORIN_CHECK_EXT_OFFSET(DacMuxWaitRequest, 1564);
QUORIN_CHECK_EXT_OFFSET(Reserved1566, 1566);
QUORIN_CHECK_EXT_OFFSET(StartCount, 1572);
QUORIN_CHECK_EXT_OFFSET(SamplesADC, 1576);
QUORIN_CHECK_EXT_OFFSET(SamplesDAC, 1584);
QUORIN_CHECK_EXT_OFFSET(MillisADC, 1592);
QUORIN_CHECK_EXT_OFFSET(MillisDAC, 1600);
QUORIN_CHECK_EXT_OFFSET(Reserved1608, 1608);
QUORIN_CHECK_EXT_OFFSET(LinkSeconds, 1616);
QUORIN_CHECK_EXT_OFFSET(FlagMismatches, 1620);
QUORIN_CHECK_EXT_OFFSET(WritesPerSecondPlusOne, 1624);
QUORIN_CHECK_EXT_OFFSET(KiBPerSecondPlusOne, 1628);
QUORIN_CHECK_EXT_OFFSET(ChargeChannel, 1632);
QUORIN_CHECK_EXT_OFFSET(DeviceEventCounters, 1636);
QUORIN_CHECK_EXT_OFFSET(AttenEx, 1640);
QUORIN_CHECK_EXT_OFFSET(ChannelStatusFilter, 1648);
QUORIN_CHECK_EXT_OFFSET(ExternalStopButton, 1652);
QUORIN_CHECK_EXT_OFFSET(DacStepValue, 1656);
QUORIN_CHECK_EXT_OFFSET(DacOutputFlags, 1660);
QUORIN_CHECK_EXT_OFFSET(DacOutputValues, 1664);
// Together with the 2048-byte size check, this fixes the length of the reserved tail at 380 bytes.
QUORIN_CHECK_EXT_OFFSET(Reserved1668, 1668);
#undef QUORIN_CHECK_EXT_OFFSET

// Views of the record that the field list does not name.

// FlagWord and FlagWordHigh read as one 64-bit value (a process id in ring mapping).
inline uint64_t flagWord64(const void* record) {
    // Copying the bytes avoids any demand on the type or alignment of the pointer. On the
    // little-endian layout FlagWord becomes the low half: FlagWord 0x1234 with FlagWordHigh 1
    // gives 0x100001234.
    uint64_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + 840, 8);
    return v;
}
inline void setFlagWord64(void* record, uint64_t v) {
    // Replaces both halves at once. Driver flags held in FlagWord are lost, so a caller that still
    // needs them has to read them before storing a process id here.
    std::memcpy(static_cast<uint8_t*>(record) + 840, &v, 8);
}

// The 32-bit word at 1172: the last word of `_ADC_INFO`, the first per-channel resolution of the extension.
inline uint32_t word1172(const void* record) {
    // Returns the stored bits without converting the float: a resolution of 1.0 comes back as
    // 0x3F800000, not 1. To get the number itself, read DigitalResolChanADC[0].
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + kOffsetWord1172, 4);
    return v;
}
inline void clearWord1172(void* record) {
    // Four zero bytes are also the float 0.0, so the word reads as zero whether taken as an
    // integer or as a resolution. Works on either record size, since 1172 to 1175 lie inside both.
    std::memset(static_cast<uint8_t*>(record) + kOffsetWord1172, 0, 4);
}

// Type 13 keeps its oscilloscope settings in 352..415 (PRUS on the other types).
struct OscSettings {
    // Field comments give offsets in the whole record; the offset inside this struct is 352 less.
    // No member needs more than 4-byte alignment, and the members follow each other without
    // padding.
    uint16_t CouplingChannel1; // 352 0 DC, 1 AC
    uint16_t CouplingChannel2; // 354
    // Covers 356 to 371. Code that changes settings should carry these bytes over from the record
    // it read.
    uint8_t Reserved356[16];   // 356
    // Request and grant share this field, so after a write the requested value may be gone once
    // the record is read back. The read-only Divider and CycleSamples belong to the granted value,
    // and oscTimeStep is only meaningful when all three come from the same read.
    float SweepDuration;       // 372 seconds: requested when written, granted when read back
    // The range running from 0x7FFF to 0x8000 is that of a signed 16-bit number kept in an
    // unsigned word. By the formula a level of 2.5 is 16384 (0x4000) and -2.5 is 0xC000; cast to
    // int16_t before turning it back into a level.
    uint16_t TriggerLevel;     // 376 65536 x level / 10, 0x7FFF .. 0x8000
    uint16_t TriggerEdge;      // 378 0 rising, 1 falling
    uint16_t TriggerSource;    // 380 1 channel 1, 2 channel 2
    uint16_t TriggerMode;      // 382 0 automatic, 1 normal
    float TriggerDelay;        // 384 seconds
    // With a divider of 10, a block holds 1260 samples per channel; if CycleSamples is 100, then
    // 10 x 100 = 1000 of them belong to the sweep.
    int32_t Divider;           // 388 read only: a block of a sweep holds divider x 126 samples per channel
    uint16_t AcquisitionMode;  // 392 0 averaging, 1 peak, 2 sampling
    uint16_t CycleSamples;     // 394 read only: samples of each 126-sample cycle that belong to the sweep
    uint16_t Averages;         // 396 4, 8, 16, 32 or 64
    // Eighteen bytes from 398 to 415 round the struct up to 64, the size of the PRUS array it
    // replaces.
    uint8_t Reserved398[18];   // 398
};
inline constexpr std::size_t kOscSettingsOffset = 352;
// The accessors below copy sizeof(OscSettings) bytes, so a larger struct would make them run into
// PreAmplify at 416.
static_assert(sizeof(OscSettings) == 64);
// Written as record offset minus 352 so that the numbers can be compared directly with the field
// comments. The fields checked here are those after reserved bytes or at a change of width, where
// a slip would shift the rest.
static_assert(offsetof(OscSettings, SweepDuration) == 372 - 352);
static_assert(offsetof(OscSettings, TriggerLevel) == 376 - 352);
static_assert(offsetof(OscSettings, TriggerDelay) == 384 - 352);
static_assert(offsetof(OscSettings, Divider) == 388 - 352);
static_assert(offsetof(OscSettings, AcquisitionMode) == 392 - 352);
static_assert(offsetof(OscSettings, CycleSamples) == 394 - 352);
static_assert(offsetof(OscSettings, Averages) == 396 - 352);

// Hands out a copy; changing it leaves the record as it was until setOscSettings writes it back.
// The bytes mean this only on type 13: on other types the same copy is PRUS data.
inline OscSettings oscSettings(const void* record) {
    OscSettings s;
    std::memcpy(&s, static_cast<const uint8_t*>(record) + kOscSettingsOffset, sizeof s);
    return s;
}
// Writes all 64 bytes, reserved and read-only ones included. To change one setting, take the block
// with oscSettings, alter that field and store it again; a block built from scratch would
// overwrite the remaining settings too.
inline void setOscSettings(void* record, const OscSettings& s) {
    std::memcpy(static_cast<uint8_t*>(record) + kOscSettingsOffset, &s, sizeof s);
}

// The time between two samples that the oscilloscope derives from the settings
// block; 0 when the product of the divisors is 0 (the reader refuses such a record).
inline double oscTimeStep(const void* record) {
    // The copy gives all three inputs from one moment of the caller's record.
    OscSettings s = oscSettings(record);
    // Both factors become double before the multiplication, because a 16-bit count times a 32-bit
    // divider can exceed an int32_t. The product is the number of samples in the sweep.
    double product = double(s.CycleSamples) * double(s.Divider);
    // Comparing with exactly 0.0 is sound here: the factors are converted integers, so the product
    // is zero only when one of them is. Example: a sweep of 0.01 s with 100 cycle samples and
    // divider 10 gives 0.01 / 1000 = 0.00001 s.
    return product == 0.0 ? 0.0 : double(s.SweepDuration) / product;
}

// A record that names no channel, no resolution and no channel count describes no device.
inline bool isEmptyRecord(const void* record) {
    // Unlike the copying views above, this reads through a struct pointer, so the record must be
    // aligned as _ADC_INFO is. Only shared fields are used, so an extended record may be passed.
    const auto* r = static_cast<const _ADC_INFO*>(record);
    // All three must be zero. A record with no channel enabled but 12 in BitsADC still describes a
    // device, while a zero-filled buffer counts as empty.
    return r->Channel == 0 && r->BitsADC == 0 && r->QuantityChannelADC == 0;
}

// The status of a raw record read: the read's own failure, else the device's
// error word, else 0x900 for an overflow, else 0.
inline int32_t recordRule(int32_t readStatus, const void* record) {
    // Comes first because after a failed read the record's contents cannot be relied on; the
    // record is not touched in that case.
    if (readStatus != 0) return readStatus;
    const auto* r = static_cast<const _ADC_INFO*>(record);
    // The device's error outranks an overflow: with ErrorCode 5 and Overflow 1 the result is 5.
    // The cast keeps the bits, so a code with its top bit set comes back negative; callers should
    // compare with 0 and not test for greater than 0.
    if (r->ErrorCode != 0) return static_cast<int32_t>(r->ErrorCode);
    // Any nonzero overflow word gives the same status, so its value has to be read from the record
    // itself.
    if (r->Overflow != 0) return 0x900;
    return 0;
}

// An extended reader over a 1176-byte record: zeros beyond 1176 and at 1172.
inline void extendShortRecord(_ADC_INFO_EXT* ext) {
    // Only the word at 1172 is written here. The bytes from 1176 on keep what the caller put
    // there, so they are zero only if the caller started from a zeroed record. Call it after the
    // short record has been read in, as that read covers 1172 and would undo the clearing.
    clearWord1172(ext);
}

} // namespace varnik::quorin
