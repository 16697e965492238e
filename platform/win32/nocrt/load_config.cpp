// The load configuration of the DLL built without a C runtime, which would
// otherwise provide it. Windows finds it through the linker's directory
// entry for _load_config_used; it declares the DLL's table of valid targets
// of indirect calls (Control Flow Guard, /guard:cf) and, on 32-bit x86, its
// table of safe exception handlers (/SAFESEH). The linker fills both tables
// and their counts and flags in through the __guard_* and __safe_se_*
// symbols, whose addresses are the values. The layout is that of
// IMAGE_LOAD_CONFIG_DIRECTORY32 and 64 of the PE format documentation, up to
// the long-jump target table; Windows reads as much of it as the first
// field says.
#include <cstddef>
#include <cstdint>

namespace {

// A field of the address size: a pointer or count on 32-bit x86, 64 bits on
// the 64-bit machines.
using AddressField = const void *;

struct LoadConfigDirectory {
    std::uint32_t size;
    std::uint32_t timeDateStamp;
    std::uint16_t majorVersion;
    std::uint16_t minorVersion;
    std::uint32_t globalFlagsClear;
    std::uint32_t globalFlagsSet;
    std::uint32_t criticalSectionDefaultTimeout;
    AddressField deCommitFreeBlockThreshold;
    AddressField deCommitTotalFreeThreshold;
    AddressField lockPrefixTable;
    AddressField maximumAllocationSize;
    AddressField virtualMemoryThreshold;
    AddressField processAffinityMask;
    std::uint32_t processHeapFlags;
    std::uint16_t csdVersion;
    std::uint16_t dependentLoadFlags;
    AddressField editList;
    AddressField securityCookie;
    AddressField seHandlerTable;
    AddressField seHandlerCount;
    AddressField guardCFCheckFunctionPointer;
    AddressField guardCFDispatchFunctionPointer;
    AddressField guardCFFunctionTable;
    AddressField guardCFFunctionCount;
    // The 32-bit GuardFlags, given as the address of __guard_flags. On the
    // 64-bit machines the field spans the two 16-bit code integrity fields
    // after it as well, which stay 0: the compiler fills a 32-bit field with
    // the low half of an address only at run time, and there is none.
    AddressField guardFlags;
#if INTPTR_MAX == INT32_MAX
    std::uint16_t codeIntegrityFlags;
    std::uint16_t codeIntegrityCatalog;
#endif
    std::uint32_t codeIntegrityCatalogOffset;
    std::uint32_t codeIntegrityReserved;
    AddressField guardAddressTakenIatEntryTable;
    AddressField guardAddressTakenIatEntryCount;
    AddressField guardLongJumpTargetTable;
    AddressField guardLongJumpTargetCount;
};

// The offsets and sizes of the two layouts in the PE format documentation.
#if INTPTR_MAX == INT32_MAX
static_assert(offsetof(LoadConfigDirectory, securityCookie) == 60,
              "layout of the 32-bit directory");
static_assert(offsetof(LoadConfigDirectory, guardFlags) == 88, "layout of the 32-bit directory");
static_assert(sizeof(LoadConfigDirectory) == 120, "layout of the 32-bit directory");
#else
static_assert(offsetof(LoadConfigDirectory, securityCookie) == 88,
              "layout of the 64-bit directory");
static_assert(offsetof(LoadConfigDirectory, guardFlags) == 144, "layout of the 64-bit directory");
static_assert(sizeof(LoadConfigDirectory) == 192, "layout of the 64-bit directory");
#endif

// What Windows calls before an indirect call until it puts its own check
// here when it loads a DLL that Control Flow Guard protects: nothing.
void GuardCheckNothing(std::uintptr_t /*target*/) {}

} // namespace

// The names are the linker's.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" {
extern const char __guard_fids_table;
extern const char __guard_fids_count;
extern const char __guard_flags;
extern const char __guard_iat_table;
extern const char __guard_iat_count;
extern const char __guard_longjmp_table;
extern const char __guard_longjmp_count;
#if defined(_M_IX86)
extern const char __safe_se_handler_table;
extern const char __safe_se_handler_count;
#endif
}

// In the section that the linker keeps read-only and that Windows writes
// its check into when it loads the DLL.
#pragma section(".00cfg", read)
extern "C" __declspec(allocate(".00cfg")) void (*const __guard_check_icall_fptr)(std::uintptr_t) =
    GuardCheckNothing;

#if defined(_M_X64)
// On x64 the compiler calls through this pointer instead, with the target in
// rax, for the call to go on to it: until Windows puts its own dispatch
// here, a plain jump. Only assembly can say "jump to rax".
extern "C" void PelmorGuardDispatchPlainly();
__asm__(".text\n"
        ".globl PelmorGuardDispatchPlainly\n"
        "PelmorGuardDispatchPlainly:\n"
        "  jmp *%rax\n");
extern "C" __declspec(allocate(".00cfg")) void (*const __guard_dispatch_icall_fptr)() =
    PelmorGuardDispatchPlainly;
#endif

// Only constants and addresses, so that the directory is in the DLL's data
// as linked: nothing would run an initializer.
extern "C"
    [[clang::require_constant_initialization]] const LoadConfigDirectory _load_config_used = {
        sizeof(LoadConfigDirectory),
        0,       // timeDateStamp
        0,       // majorVersion
        0,       // minorVersion
        0,       // globalFlagsClear
        0,       // globalFlagsSet
        0,       // criticalSectionDefaultTimeout
        nullptr, // deCommitFreeBlockThreshold
        nullptr, // deCommitTotalFreeThreshold
        nullptr, // lockPrefixTable
        nullptr, // maximumAllocationSize
        nullptr, // virtualMemoryThreshold
        nullptr, // processAffinityMask
        0,       // processHeapFlags
        0,       // csdVersion
        0,       // dependentLoadFlags
        nullptr, // editList
        nullptr, // securityCookie: none, the DLL is built without /GS
#if defined(_M_IX86)
        &__safe_se_handler_table,
        &__safe_se_handler_count,
#else
        nullptr, // seHandlerTable: the 64-bit machines unwind by tables
        nullptr, // seHandlerCount
#endif
        &__guard_check_icall_fptr,
#if defined(_M_X64)
        &__guard_dispatch_icall_fptr,
#else
        nullptr, // guardCFDispatchFunctionPointer: x86 and ARM64 check only
#endif
        &__guard_fids_table,
        &__guard_fids_count,
        &__guard_flags,
#if INTPTR_MAX == INT32_MAX
        0, // codeIntegrityFlags
        0, // codeIntegrityCatalog
#endif
        0, // codeIntegrityCatalogOffset
        0, // codeIntegrityReserved
        &__guard_iat_table,
        &__guard_iat_count,
        &__guard_longjmp_table,
        &__guard_longjmp_count,
};
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
