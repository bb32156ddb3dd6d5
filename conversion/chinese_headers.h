// The Chinese column names of the planning workbooks, as code page 936 bytes. They match
// the workbooks' headers where the ANSI code page is 936. Every Chinese literal of the
// conversion lives here.
#pragma once

namespace quillet::conversion::headers {

// 开始日
constexpr const char kStartDay[] = "\xBF\xAA\xCA\xBC\xC8\xD5";
// 结束日
constexpr const char kEndDay[] = "\xBD\xE1\xCA\xF8\xC8\xD5";
// *开始日
constexpr const char kStarStartDay[] = "*\xBF\xAA\xCA\xBC\xC8\xD5";
// *结束日
constexpr const char kStarEndDay[] = "*\xBD\xE1\xCA\xF8\xC8\xD5";
// *活动机制
constexpr const char kMechanism[] = "*\xBB\xEE\xB6\xAF\xBB\xFA\xD6\xC6";
// *进货开始
constexpr const char kSellInStart[] = "*\xBD\xF8\xBB\xF5\xBF\xAA\xCA\xBC";
// *进货结束
constexpr const char kSellInEnd[] = "*\xBD\xF8\xBB\xF5\xBD\xE1\xCA\xF8";
// sold to account code（Level5）  (full-width parentheses)
constexpr const char kSoldToCode[] = "sold to account code\xA3\xA8Level5\xA3\xA9";
// sold to account name（Level5）  (full-width parentheses)
constexpr const char kSoldToName[] = "sold to account name\xA3\xA8Level5\xA3\xA9";
// *总配额
constexpr const char kPlanQuantity[] = "*\xD7\xDC\xC5\xE4\xB6\xEE";
// *点数
constexpr const char kDiscount[] = "*\xB5\xE3\xCA\xFD";
// 计划总额
constexpr const char kPlannedTotal[] = "\xBC\xC6\xBB\xAE\xD7\xDC\xB6\xEE";

}  // namespace quillet::conversion::headers
