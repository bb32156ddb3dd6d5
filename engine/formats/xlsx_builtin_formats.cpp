// Number formats that a package refers to by id alone, without a <numFmt> of its own:
// the common ones, and the ids 27-36 and 50-58 as a Chinese (Simplified) Excel writes them.
#include "engine/formats/xlsx_package.h"

namespace quillet::engine::formats {

std::u16string XlsxBuiltinFormat(uint32_t id) {
  switch (id) {
    case 0: return u"General";
    case 1: return u"0";
    case 2: return u"0.00";
    case 3: return u"#,##0";
    case 4: return u"#,##0.00";
    case 5: return u"\"$\"#,##0_);(\"$\"#,##0)";
    case 6: return u"\"$\"#,##0_);[Red](\"$\"#,##0)";
    case 7: return u"\"$\"#,##0.00_);(\"$\"#,##0.00)";
    case 8: return u"\"$\"#,##0.00_);[Red](\"$\"#,##0.00)";
    case 9: return u"0%";
    case 10: return u"0.00%";
    case 11: return u"0.00E+00";
    case 12: return u"# ?/?";
    case 13: return u"# ?\?/??";
    case 14: return u"mm-dd-yy";
    case 15: return u"d-mmm-yy";
    case 16: return u"d-mmm";
    case 17: return u"mmm-yy";
    case 18: return u"h:mm AM/PM";
    case 19: return u"h:mm:ss AM/PM";
    case 20: return u"h:mm";
    case 21: return u"h:mm:ss";
    case 22: return u"m/d/yy h:mm";
    case 27: case 36: case 50: case 52: case 57: return u"yyyy\"\u5E74\"m\"\u6708\"";
    case 28: case 29: case 51: case 53: case 54: case 58: return u"m\"\u6708\"d\"\u65E5\"";
    case 30: return u"m-d-yy";
    case 31: return u"yyyy\"\u5E74\"m\"\u6708\"d\"\u65E5\"";
    case 32: return u"h\"\u65F6\"mm\"\u5206\"";
    case 33: return u"h\"\u65F6\"mm\"\u5206\"ss\"\u79D2\"";
    case 34: case 55: return u"\u4E0A\u5348/\u4E0B\u5348h\"\u65F6\"mm\"\u5206\"";
    case 35: case 56: return u"\u4E0A\u5348/\u4E0B\u5348h\"\u65F6\"mm\"\u5206\"ss\"\u79D2\"";
    case 37: return u"#,##0_);(#,##0)";
    case 38: return u"#,##0_);[Red](#,##0)";
    case 39: return u"#,##0.00_);(#,##0.00)";
    case 40: return u"#,##0.00_);[Red](#,##0.00)";
    case 41: return u"_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)";
    case 42: return u"_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)";
    case 43: return u"_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)";
    case 44: return u"_(\"$\"* #,##0.00_)_(\"$\"* \\(#,##0.00\\)_(\"$\"* \"-\"??_)_(@_)";
    case 45: return u"mm:ss";
    case 46: return u"[h]:mm:ss";
    case 47: return u"mmss.0";
    case 48: return u"##0.0E+0";
    case 49: return u"@";
    default: return u"";
  }
}

}  // namespace quillet::engine::formats
