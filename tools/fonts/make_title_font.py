#!/usr/bin/python3
# Makes src/ui/fonts/VantrelTitle-Bold.otf: the glyphs of the first window's bold texts (the
# splash screen, the login screen with its update banner, the server settings dialog's title)
# and of printable ASCII, cut from Noto Sans CJK SC Bold, under the family name "Vantrel Title".
# The first window then draws its titles without opening the 20 MB bold face. A text that gains a
# character not in here still shows in Noto Sans CJK SC Bold; run this again to add it.
#
#   tools/fonts/make_title_font.py          (needs python3-fonttools and fonts-noto-cjk)
import os
import sys

from fontTools import subset

SOURCE = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"
FACE = 2  # Noto Sans CJK SC Bold in the collection
FAMILY = "Vantrel Title"
TEXTS = [
    "岚序", "企业数字员工", "团队标识", "账号", "密码", "登 录",
    "发现新版本 v（Windows）", "立即更新", "重启并更新", "正在安装…", "下载中…", "手动下载",
    "服务器设置",
]

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "ui", "fonts",
                   "VantrelTitle-Bold.otf")
options = subset.Options()
options.font_number = FACE
options.layout_features = ["*"]
options.name_IDs = ["*"]
options.notdef_outline = True
font = subset.load_font(SOURCE, options)
subsetter = subset.Subsetter(options)
chars = set("".join(TEXTS)) | {chr(c) for c in range(0x20, 0x7F)}
subsetter.populate(unicodes=sorted(ord(c) for c in chars))
subsetter.subset(font)
names = {1: FAMILY, 16: FAMILY, 4: FAMILY + " Bold", 6: "VantrelTitle-Bold"}
for record in font["name"].names:
    if record.nameID in names:
        record.string = names[record.nameID]
font.save(out)
print(f"{out}: {os.path.getsize(out)} bytes, {len(chars)} characters", file=sys.stderr)
