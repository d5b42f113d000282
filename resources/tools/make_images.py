#!/usr/bin/env python3
"""Draws the client's interface images and writes resources/images.qrc.

Every picture is drawn with ImageMagick's vector primitives at four times its
size and scaled down, which gives clean anti-aliased edges. Run it from
anywhere after changing a picture, then commit the PNG files and the .qrc:

    python3 resources/tools/make_images.py
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
RES = os.path.dirname(HERE)
OUT = os.path.join(RES, "images")
CJK_FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
LATIN_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
SCALE = 4

BLUE = "#409eff"
BLUE_DARK = "#337ecc"
BLUE_LIGHT = "#ecf5ff"
GRAY = "#7e7e7e"
GRAY_DARK = "#606266"
GRAY_MID = "#909399"
GRAY_LIGHT = "#c0c4cc"
BORDER = "#dcdfe6"
RED = "#f74c4c"
GREEN = "#19af00"
ORANGE = "#e6a23c"
WHITE = "#ffffff"

IMAGES = []  # (prefix, name, width, height, mvg)


def image(name, w, h, mvg, prefix="/vintrel/Resources"):
    IMAGES.append((prefix, name, w, h, mvg))


def stroke(color, width=1.5):
    return (f"fill none stroke '{color}' stroke-width {width} "
            "stroke-linecap round stroke-linejoin round ")


def fill(color):
    return f"stroke none fill '{color}' "


def at(x, y, s, body):
    """Draws body (given in a 16 x 16 box) scaled by s at (x, y)."""
    return (f"push graphic-context translate {x},{y} scale {s},{s} "
            f"{body} pop graphic-context ")


# Glyphs, each in a 16 x 16 box.
def g_folder(c):
    return fill(c) + "path 'M 1.5,3.5 L 6,3.5 L 7.5,5 L 14.5,5 L 14.5,13 L 1.5,13 Z' "


def g_folder_outline(c):
    return stroke(c, 1.3) + "path 'M 1.5,3.5 L 6,3.5 L 7.5,5 L 14.5,5 L 14.5,13 L 1.5,13 Z' "


def g_folder_plus(c):
    return (stroke(c, 1.3) + "path 'M 1.5,3 L 6,3 L 7.5,4.5 L 14.5,4.5 L 14.5,13.5 L 1.5,13.5 Z' "
            + stroke(c, 1.4) + "line 8,7 8,12 line 5.5,9.5 10.5,9.5 ")


def g_cycle(c):
    return (stroke(c, 1.5) + "path 'M 13,8 A 5,5 0 1 1 11.5,4.5' "
            + fill(c) + "polygon 10,2 14.5,3.2 11.6,6.8 ")


def g_clock(c):
    return (stroke(c, 1.5) + "circle 8,8 8,2 " + stroke(c, 1.5) + "polyline 8,4.8 8,8 10.6,9.6 ")


def g_list(c):
    return (stroke(c, 1.4) + "roundrectangle 2.5,1.5 13.5,14.5 1.5,1.5 "
            + stroke(c, 1.4) + "line 5.5,5.5 10.5,5.5 line 5.5,8.5 10.5,8.5 line 5.5,11.5 8.5,11.5 ")


def g_gear(c):
    import math
    pts = []
    teeth = 8
    for i in range(teeth * 4):
        a = 2 * math.pi * i / (teeth * 4) - math.pi / 2
        r = 7 if (i % 4) in (0, 1) else 5.4
        pts.append(f"{8 + r * math.cos(a):.2f},{8 + r * math.sin(a):.2f}")
    return (fill(c) + "polygon " + " ".join(pts) + " " + fill(WHITE) + "circle 8,8 8,5.8 ")


def g_gear_on(c, bg):
    import math
    pts = []
    teeth = 8
    for i in range(teeth * 4):
        a = 2 * math.pi * i / (teeth * 4) - math.pi / 2
        r = 7 if (i % 4) in (0, 1) else 5.4
        pts.append(f"{8 + r * math.cos(a):.2f},{8 + r * math.sin(a):.2f}")
    return (fill(c) + "polygon " + " ".join(pts) + " " + fill(bg) + "circle 8,8 8,5.8 ")


def g_plus(c, w=1.8):
    return stroke(c, w) + "line 8,2.5 8,13.5 line 2.5,8 13.5,8 "


def g_compress(c):
    return (stroke(c, 1.5) + "line 8,1.5 8,6 polyline 5.5,3.8 8,6.3 10.5,3.8 "
            "line 8,14.5 8,10 polyline 5.5,12.2 8,9.7 10.5,12.2 line 2.5,8 13.5,8 ")


def g_search(c):
    return stroke(c, 1.5) + "circle 7,7 7,2.5 line 10.4,10.4 14,14 "


def g_back(c):
    return stroke(c, 1.5) + "polyline 6,3 2.5,6.5 6,10 path 'M 2.5,6.5 L 10,6.5 A 4,4 0 0 1 10,14.5 L 7,14.5' "


def g_retry(c):
    return (stroke(c, 1.5) + "path 'M 13.5,8 A 5.5,5.5 0 1 1 11.9,4.1' "
            + fill(c) + "polygon 14.5,1.8 14.2,6.6 9.6,5.2 ")


def g_trash(c):
    return (stroke(c, 1.4) + "line 2,4 14,4 polyline 6,4 6.5,2 9.5,2 10,4 "
            "path 'M 3.5,4 L 4.5,14.5 L 11.5,14.5 L 12.5,4' line 6.5,7 6.5,11.5 line 9.5,7 9.5,11.5 ")


def g_download(c):
    return stroke(c, 1.5) + "line 8,1.5 8,10.5 polyline 4,6.5 8,10.5 12,6.5 line 2,14.3 14,14.3 "


def g_upload(c):
    return stroke(c, 1.5) + "line 8,13 8,3 polyline 4,7 8,3 12,7 line 2,14.5 14,14.5 "


def g_play(c):
    return fill(c) + "polygon 5,3 13,8 5,13 "


def g_check(c, w=1.8):
    return stroke(c, w) + "polyline 3.5,8.3 6.8,11.5 12.8,4.8 "


def g_link(c):
    return (stroke(c, 1.4) + "roundrectangle 1.5,5.5 8.5,10.5 2.5,2.5 roundrectangle 7.5,5.5 14.5,10.5 2.5,2.5 "
            + fill(WHITE) + "rectangle 6.8,6.4 9.2,9.6 " + stroke(c, 1.4) + "line 5.5,8 10.5,8 ")


def g_info(c):
    return stroke(c, 1.4) + "circle 8,8 8,1.8 " + fill(c) + "circle 8,4.9 8,4.0 rectangle 7.2,6.8 8.8,12 "


def g_question(c):
    return (stroke(c, 1.3) + "circle 8,8 8,1.8 " + stroke(c, 1.4)
            + "path 'M 5.8,6.3 A 2.3,2.3 0 1 1 8.9,8.4 L 8,9.2 L 8,10' " + fill(c) + "circle 8,12.2 8,11.4 ")


def g_warning_dot(c):
    return fill(c) + "circle 8,8 8,0.5 " + fill(WHITE) + "rectangle 7,3.5 9,9.5 circle 8,12 8,10.8 "


def g_chevron_down(c):
    return stroke(c, 1.6) + "polyline 3,6 8,11 13,6 "


def g_chevron_up(c):
    return stroke(c, 1.6) + "polyline 3,11 8,6 13,11 "


def g_sort(c):
    return (stroke(c, 1.5) + "line 2,4 10,4 line 2,8 8,8 line 2,12 6,12 "
            "line 12.5,3 12.5,13 polyline 10.5,11 12.5,13 14.5,11 ")


def g_doc_up(c):
    return (stroke(c, 1.4) + "path 'M 3,1.5 L 10,1.5 L 13,4.5 L 13,14.5 L 3,14.5 Z' "
            "line 8,12 8,6 polyline 5.8,8.2 8,6 10.2,8.2 ")


def icon(name, w, h, glyph, color, **kw):
    s = min(w, h) / 16.0
    x = (w - 16 * s) / 2
    y = (h - 16 * s) / 2
    image(name, w, h, at(x, y, s, glyph(color)), **kw)


# Title bar buttons.
icon("icon_min.png", 24, 24, lambda c: stroke(c, 1.4) + "line 3.5,8.5 12.5,8.5 ", GRAY_DARK)
icon("icon_max.png", 24, 24, lambda c: stroke(c, 1.3) + "rectangle 3.5,3.5 12.5,12.5 ", GRAY_DARK)
icon("icon_recover.png", 24, 24, lambda c: stroke(c, 1.3)
     + "rectangle 3.5,5.5 10.5,12.5 polyline 5.5,5.5 5.5,3.5 12.5,3.5 12.5,10.5 10.5,10.5 ", GRAY_DARK)
icon("icon_close.png", 24, 24, lambda c: stroke(c, 1.4) + "line 3.5,3.5 12.5,12.5 line 12.5,3.5 3.5,12.5 ",
     GRAY_DARK)

# Navigation menu: blue for the selected entry, grey for the others.
MENU = [g_folder, g_cycle, g_clock, g_list, g_gear]
for n, glyph in enumerate(MENU):
    icon(f"icon_{n}_blue.png", 16, 16, glyph, BLUE)
    icon(f"icon_{n}_gray.png", 16, 16, glyph, GRAY)

# Corner tag of a running file organization.
image("zn_auto_working_tag.png", 36, 36,
      fill(BLUE) + "polygon 8,0 36,0 36,28 "
      + at(21, 4, 0.6, stroke(WHITE, 2.2) + "path 'M 13,8 A 5,5 0 1 1 11.5,4.5' "
           + fill(WHITE) + "polygon 10,2 14.5,3.2 11.6,6.8 "))

# Device connection pictures.
DEVICE = (stroke("{c}", 1.6) + "roundrectangle 3,4 31,18 3,3 "
          + fill("{c}") + "circle 8,11 8,9.4 " + stroke("{c}", 1.4) + "line 14,11 26,11 ")
image("zn_dev_connect_yes.png", 34, 22, DEVICE.format(c=GREEN))
image("zn_dev_connect_no.png", 34, 22, DEVICE.format(c=GRAY_LIGHT)
      + fill(RED) + "circle 28,5 28,0.5 " + stroke(WHITE, 1.4) + "line 26.2,3.2 29.8,6.8 line 29.8,3.2 26.2,6.8 ")

# Product logo: a blue tile with a "V" squeezed between two bars.
LOGO_MARK = (fill(BLUE) + "roundrectangle 0,0 40,40 9,9 "
             + stroke(WHITE, 4) + "polyline 10,11 20,30 30,11 "
             + stroke(WHITE, 2.5) + "line 8,5.5 32,5.5 line 8,35 32,35 ")
image("kv_logo_l.png", 60, 40, at(10, 0, 1, LOGO_MARK))
image("kv_logo.png", 192, 35,
      at(0, 0, 35 / 40.0, LOGO_MARK)
      + fill("#333333") + f"font '{LATIN_FONT}' font-size 24 text 44,27 'Vintrel' ")

# Empty-state picture: an open, empty tray.
image("zn_no_res.png", 212, 191,
      fill("#f2f4f7") + "ellipse 106,160 80,12 0,360 "
      + fill("#e4e7ed") + "polygon 46,100 76,60 136,60 166,100 "
      + fill("#f5f7fa") + stroke("#d3d8e0", 2) + "polygon 46,100 86,100 94,114 118,114 126,100 166,100 166,150 46,150 "
      + stroke("#d3d8e0", 2) + "line 76,60 46,100 line 136,60 166,100 line 76,60 136,60 "
      + stroke("#c0c4cc", 3) + "line 106,22 106,42 line 76,32 84,44 line 136,32 128,44 ")

# Workspace tool bar and breadcrumb row.
icon("zn_file_sort.png", 20, 20, g_sort, GRAY_DARK)
SELALL_BOX = "roundrectangle 1.5,1.5 14.5,14.5 2.5,2.5 "
icon("zn_selall_n.png", 20, 20, lambda c: stroke(c, 1.3) + SELALL_BOX + g_check(c, 1.5), GRAY_DARK)
icon("zn_selall_n_hover.png", 20, 20, lambda c: stroke(c, 1.3) + SELALL_BOX + g_check(c, 1.5), BLUE)
icon("zn_selall_y.png", 20, 20, lambda c: fill(c) + SELALL_BOX + g_check(WHITE, 1.6), BLUE)
icon("zn_selall_y_hover.png", 20, 20, lambda c: fill(c) + SELALL_BOX + g_check(WHITE, 1.6), BLUE_DARK)
icon("zn_file_add.png", 16, 16, g_plus, WHITE)
icon("zn_file_compress_nor.png", 16, 16, g_compress, WHITE)
icon("icon_search.png", 16, 16, g_search, GRAY_MID)
icon("zn_file_new_sel.png", 16, 16, g_folder_plus, BLUE)
icon("zn_file_new_nor.png", 16, 16, g_folder_plus, WHITE)
icon("zn_file_back_sel.png", 16, 16, g_back, BLUE)
icon("zn_file_back_nor.png", 16, 16, g_back, WHITE)
icon("icon_fileOutPath.png", 20, 20, g_folder_outline, GRAY_MID)

# File organization page.
image("cover_yes.png", 42, 24, fill(BLUE) + "roundrectangle 1,2 41,22 10,10 " + fill(WHITE) + "circle 31,12 31,4 ")
image("cover_no.png", 42, 24, fill(BORDER) + "roundrectangle 1,2 41,22 10,10 " + fill(WHITE) + "circle 11,12 11,4 ")

CARDS = [
    ("size", "体积优先", "Size",
     stroke("{c}", 1.4) + "path 'M 3,1.5 L 10,1.5 L 13,4.5 L 13,14.5 L 3,14.5 Z' "
     "line 8,5 8,11.5 polyline 5.5,9 8,11.5 10.5,9 "),
    ("balanced", "均衡", "Balanced",
     stroke("{c}", 1.4) + "line 8,2 8,14 line 5,14 11,14 line 2.5,4.5 13.5,4.5 "
     "polyline 1.5,10 3.5,5 5.5,10 polyline 10.5,10 12.5,5 14.5,10 line 1.5,10 5.5,10 line 10.5,10 14.5,10 "),
    ("quality", "画质优先", "Quality",
     stroke("{c}", 1.4) + "polygon 8,14.5 1.5,6 4.5,2 11.5,2 14.5,6 line 1.5,6 14.5,6 polyline 6,2 5,6 8,14.5 11,6 10,2 "),
]
for key, zh, en, glyph in CARDS:
    for state in ("nor", "sel"):
        c = BLUE if state == "sel" else GRAY
        border = BLUE if state == "sel" else BORDER
        bg = BLUE_LIGHT if state == "sel" else WHITE
        image(f"zn_cps_{key}_{state}.png", 90, 144,
              fill(bg) + stroke(border, 1.5) + "roundrectangle 1,1 89,143 6,6 "
              + at(25, 22, 2.5, glyph.format(c=c))
              + fill("#333333" if state == "sel" else "#555555")
              + f"font '{CJK_FONT}' font-size 14 text-anchor middle text 45,96 '{zh}' "
              + fill(GRAY_MID) + f"font '{LATIN_FONT}' font-size 10 text-anchor middle text 45,116 '{en}' "
              + (fill(BLUE) + "circle 78,12 78,6 " + stroke(WHITE, 1.4) + "polyline 75,12 77.3,14.3 81.2,9.8 "
                 if state == "sel" else ""))
image("zn_cps_arrow_l.png", 23, 14, stroke(GRAY_LIGHT, 1.6) + "line 3,7 21,7 polyline 8,2 3,7 8,12 ")
image("zn_cps_arrow_r.png", 23, 14, stroke(GRAY_LIGHT, 1.6) + "line 2,7 20,7 polyline 15,2 20,7 15,12 ")
icon("zn_ratio_no.png", 16, 16, lambda c: fill(WHITE) + stroke(c, 1.2) + "circle 8,8 8,1.6 ", GRAY_LIGHT)
icon("zn_ratio_yes.png", 16, 16, lambda c: fill(WHITE) + stroke(c, 1.2) + "circle 8,8 8,1.6 "
     + fill(c) + "circle 8,8 8,4.8 ", BLUE)
icon("zn_cms_times_tip.png", 10, 10, g_warning_dot, ORANGE)
icon("zn_cm_question_mark.png", 16, 16, g_question, GRAY_MID)

# Progress and record pages.
icon("zn_batch_retry_nor.png", 16, 16, g_retry, BLUE)
icon("zn_batch_retry_hov.png", 16, 16, g_retry, WHITE)
icon("zn_batch_del_nor.png", 16, 16, g_trash, RED)
icon("zn_batch_del_hov.png", 16, 16, g_trash, WHITE)
icon("zn_batch_download_nor.png", 16, 16, g_download, BLUE)
icon("zn_batch_download_hov.png", 16, 16, g_download, WHITE)
CHECK_BOX = "roundrectangle 1.5,1.5 14.5,14.5 2,2 "
icon("zn_c_item_checked.png", 20, 20, lambda c: fill(c) + CHECK_BOX + g_check(WHITE, 1.7), BLUE)
icon("zn_c_item_uncheck.png", 20, 20, lambda c: fill(WHITE) + stroke(c, 1.1) + CHECK_BOX, GRAY_LIGHT)
icon("zn_c_item_par_sel.png", 20, 20, lambda c: fill(c) + CHECK_BOX + stroke(WHITE, 1.8) + "line 4.5,8 11.5,8 ",
     BLUE)

# Tiles, list rows and dialogs.
icon("zn_item_check.png", 16, 16, lambda c: fill(c) + "circle 8,8 8,0.8 " + g_check(WHITE, 1.7), BLUE)
icon("zn_item_nocheck.png", 16, 16, lambda c: fill(WHITE) + stroke(c, 1.2) + "circle 8,8 8,1.4 ", GRAY_LIGHT)
image("defaultPic.png", 150, 90,
      fill("#f0f2f5") + "rectangle 0,0 150,90 "
      + stroke(GRAY_LIGHT, 2) + "roundrectangle 55,25 95,65 4,4 "
      + fill(GRAY_LIGHT) + "polygon 69,36 84,45 69,54 ")
image("icon_folder.png", 51, 41,
      fill("#f2b33d") + "path 'M 2,4 Q 2,1 5,1 L 18,1 L 22,6 L 46,6 Q 49,6 49,9 L 49,37 Q 49,40 46,40 L 5,40 Q 2,40 2,37 Z' "
      + fill("#ffcf5c") + "path 'M 2,14 Q 2,11 5,11 L 46,11 Q 49,11 49,14 L 49,37 Q 49,40 46,40 L 5,40 Q 2,40 2,37 Z' ")
image("icon_selectFile.png", 60, 43, at(8.5, 0, 43 / 16.0, g_doc_up(BLUE)))
icon("inform_message_warning.png", 16, 16, g_warning_dot, ORANGE)
icon("zn_dialog_clock_icon.png", 20, 20, g_clock, BLUE)
icon("zn_file_upload_icon.png", 16, 16, g_upload, BLUE)
for state, bg in (("nor", "#00000080"), ("hor", BLUE)):
    image(f"zn_outfile_picplay_{state}.png", 32, 32, fill(bg) + "circle 16,16 16,1 " + at(6, 6, 1.25, g_play(WHITE)))
    image(f"zn_outfile_picdown_{state}.png", 32, 32, fill(bg) + "circle 16,16 16,1 "
          + at(6, 6, 1.25, g_download(WHITE)))
image("zn_pic_hover_bg.png", 150, 90, fill("#00000059") + "rectangle 0,0 150,90 ")
icon("zn_progressItem_retry_nor.png", 20, 20, g_retry, GRAY_MID)
icon("zn_progressItem_retry_hover.png", 20, 20, g_retry, BLUE)
icon("zn_recordItem_del_nor.png", 20, 20, g_trash, GRAY_MID)
icon("zn_recordItem_del_hover.png", 20, 20, g_trash, RED)
icon("zn_recordItem_play_nor.png", 20, 20, lambda c: stroke(c, 1.3) + "circle 8,8 8,1.5 "
     + at(4, 4, 0.5, g_play(c)), GRAY_MID)
icon("zn_recordItem_play_hover.png", 20, 20, lambda c: stroke(c, 1.3) + "circle 8,8 8,1.5 "
     + at(4, 4, 0.5, g_play(c)), BLUE)
icon("zn_recordItem_download_nor.png", 20, 20, g_download, GRAY_MID)
icon("zn_recordItem_download_hover.png", 20, 20, g_download, BLUE)
icon("zn_sort_itemsel_flag.png", 16, 16, g_check, BLUE)
image("com_ratio.png", 36, 36, fill(BLUE_LIGHT) + "circle 18,18 18,1 " + at(8, 8, 1.25, g_compress(BLUE)))
icon("down_arrow_.png", 12, 12, g_chevron_down, GRAY_DARK)

# Compression settings dialog.
image("zn_cm_arrow.png", 52, 16, stroke(GRAY_LIGHT, 1.6) + "line 2,8 49,8 polyline 44,3 49,8 44,13 ")
image("zn_cm_slider_handle.png", 8, 16, fill(WHITE) + stroke(BLUE, 1.5) + "roundrectangle 1,1 7,15 3,3 ")
image("zn_cm_times_bg.png", 32, 22, fill(BLUE) + "roundrectangle 0,0 32,18 4,4 polygon 12,17 20,17 16,22 ")
icon("zn_cm_warning.png", 10, 10, g_warning_dot, ORANGE)

# Player.
image("zn_play_slider.png", 16, 16, fill(WHITE) + stroke(BLUE, 2) + "circle 8,8 8,2 ")
image("play.png", 40, 40, fill(BLUE) + "circle 20,20 20,1 " + fill(WHITE) + "polygon 16,12 29,20 16,28 ")
image("pause.png", 40, 40, fill(BLUE) + "circle 20,20 20,1 " + fill(WHITE)
      + "roundrectangle 14,12 18,28 1,1 roundrectangle 22,12 26,28 1,1 ")
image("zoomOut.png", 30, 30, fill("#00000066") + "roundrectangle 0,0 30,30 4,4 " + stroke(WHITE, 2)
      + "polyline 7,12 7,7 12,7 polyline 18,7 23,7 23,12 polyline 23,18 23,23 18,23 polyline 12,23 7,23 7,18 ")
image("zoomIn.png", 30, 30, fill("#00000066") + "roundrectangle 0,0 30,30 4,4 " + stroke(WHITE, 2)
      + "polyline 12,7 12,12 7,12 polyline 18,7 18,12 23,12 polyline 23,18 18,18 18,23 polyline 7,18 12,18 12,23 ")

# Settings dialog tabs: icon_3_ is the active state, icon_2_ the inactive one.
for prefix, c in (("icon_3_", BLUE), ("icon_2_", GRAY)):
    icon(prefix + "connectSetting.png", 14, 14, g_link, c)
    icon(prefix + "settings_set.png", 14, 14, lambda col: g_gear_on(col, WHITE), c)
    icon(prefix + "aboutUs.png", 14, 14, g_info, c)

# Pager drop-down arrows.
image("arrow_down_nor.png", 12, 8, stroke(GRAY_MID, 1.5) + "polyline 2,2 6,6 10,2 ", prefix="/live/liveplayer")
image("arrow_up_nor.png", 12, 8, stroke(GRAY_MID, 1.5) + "polyline 2,6 6,2 10,6 ", prefix="/live/liveplayer")


def render(name, w, h, mvg, target):
    cmd = ["convert", "-size", f"{w * SCALE}x{h * SCALE}", "xc:none",
           "-draw", f"scale {SCALE},{SCALE} " + mvg,
           "-filter", "Triangle", "-resize", f"{w}x{h}!",
           "-define", "png:exclude-chunks=date,time", "-strip", "PNG32:" + target]
    subprocess.run(cmd, check=True)


def main():
    subdirs = {"/vintrel/Resources": "vintrel", "/live/liveplayer": "liveplayer"}
    names = set()
    for prefix, name, w, h, mvg in IMAGES:
        key = (prefix, name)
        if key in names:
            sys.exit(f"duplicate image {prefix}/{name}")
        names.add(key)
        folder = os.path.join(OUT, subdirs[prefix])
        os.makedirs(folder, exist_ok=True)
        render(name, w, h, mvg, os.path.join(folder, name))
    lines = ["<!DOCTYPE RCC>", '<RCC version="1.0">']
    for prefix, sub in subdirs.items():
        lines.append(f'    <qresource prefix="{prefix}">')
        for p, name, _w, _h, _m in sorted(IMAGES, key=lambda i: i[1]):
            if p == prefix:
                lines.append(f'        <file alias="{name}">images/{sub}/{name}</file>')
        lines.append("    </qresource>")
    lines.append("</RCC>")
    with open(os.path.join(RES, "images.qrc"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    print(f"{len(IMAGES)} images written")


if __name__ == "__main__":
    main()
