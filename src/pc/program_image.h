#pragma once
// Where a run-time error "happened": the error address of the exit-time report.
//
// On the PC the address was the failing instruction, its segment counted from the start
// of the program image. This port has no image, so each place that can fail has a fixed
// address of its own: the segment is the module's number in the image, the offset the
// site's number within it. The same failure always reports the same address, and the
// table below is how to read a report back to the code.
//
// Offsets start at 10h, so no site is 0000:0000, the nil address that means "no error"
// to the exit-time report and to the run time's own message.

#include "pc/registers.h"

namespace pc::image {

inline constexpr uint16_t kShowSegment = 0x0000;
inline constexpr uint16_t kPaletteSegment = 0x0001;
inline constexpr uint16_t kTextScreenSegment = 0x0002;
inline constexpr uint16_t kRuntimeSegment = 0x0003;
inline constexpr uint16_t kMultitaskSegment = 0x0004;
inline constexpr uint16_t kMusicSegment = 0x0005;
inline constexpr uint16_t kSystemSegment = 0x0006;

// palette
inline constexpr FarPtr kFaderTargetRange{kPaletteSegment, 0x0010};  // 201
inline constexpr FarPtr kFaderStepRange{kPaletteSegment, 0x0020};    // 201
inline constexpr FarPtr kRevealTextRange{kPaletteSegment, 0x0040};   // 201
// textscreen
inline constexpr FarPtr kCellOffsetOverflow{kTextScreenSegment, 0x0010};   // 215
inline constexpr FarPtr kLineCoordinateRange{kTextScreenSegment, 0x0020};  // 201
// runtime
inline constexpr FarPtr kHexStrOverflow{kRuntimeSegment, 0x0010};     // 215
inline constexpr FarPtr kRealPowerOverflow{kRuntimeSegment, 0x0020};  // 205
inline constexpr FarPtr kSecondsOverflow{kRuntimeSegment, 0x0030};    // 215
inline constexpr FarPtr kErrorMessageRange{kRuntimeSegment, 0x0040};  // 201
inline constexpr FarPtr kErrorReportWrite{kRuntimeSegment, 0x0050};   // the I/O error
// multitask
inline constexpr FarPtr kSlicerHeapOverflow{kMultitaskSegment, 0x0010};  // 203
inline constexpr FarPtr kSlicerNotCreated{kMultitaskSegment, 0x0020};    // 210
// the programs' test hook, VELVET1_TEST_FAIL_AT (process/forced_run_error.h)
inline constexpr FarPtr kForcedRunError{kSystemSegment, 0x00F0};  // 201

}  // namespace pc::image
