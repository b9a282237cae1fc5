#pragma once

// A version 7 body assembled by hand, field by field, from the stream layout. The same bytes are
// committed as tests/data/richtext/golden-v7.body for the inspect command.
inline constexpr char vqGoldenBodyHex[] = R"(
17 42726576 6F6B4E6F 74657353 74726561 6D466F72 6D6174      format name (23 bytes)
07                                                        version
00000000                                                  reserved block length
08070605 04030201                                         document attributes 0x0102030405060708
02000000                                                  style count
  01 53                                                   "S"
  08 5365676F 65205549                                    "Segoe UI"
  00004041                                                12.0
  00000000                                                no flags
  000000FF                                                0xFF000000
  01000000 00000000 00000000 FFFFFFFF                     leading, no line, no indent, white
  02 4E30                                                 "N0"
  0B 436F7572 69657220 4E6577                             "Courier New"
  00006841                                                14.5
  05000000                                                bold, underline
  332211FF                                                0xFF112233
  02000000 02000000 0A000000 F0F0F0FF                     trailing, dash, 10 px, 0xFFF0F0F0
01 2C010000 14000000                                      columns on, width 300, font size 20
02000000                                                  paragraph count
  00                                                      paragraph type
  AB000000 01000000                                       extended content 0x1000000AB
  0700                                                    extended index 7
  01 78                                                   extended note "x"
  21000000 00000000                                       attributes: protect, checkbox
  02 4E30                                                 style "N0"
  01 54                                                   title "T"
  00000000                                                centre
  01000000                                                dotted line
  02                                                      critical
  00                                                      no background text
  05000000 00000000                                       content type 5
  14000000                                                indent 20
  CCBBAAFF                                                background 0xFFAABBCC
  0C 48656C6C 6F2077C3 B6726C64                           "Hello wörld"
  02000000                                                run count
    00000000 05000000 01000000                            [0,5) italic
    06000000 05000000 03000000                            [6,11) strike-out
  02000000                                                meta count
    01000000 06000000 05000000 07 6E6F7465 3A3432         link [6,11) "note:42"
    03000000 00000000 05000000 00                         highlight [0,5)
  00                                                      second paragraph: type
  00000000 00000000 0000 00                               no extended content, index, note
  00000000 00000000                                       no attributes
  01 53                                                   style "S"
  00                                                      no title
  01000000 00000000 00 00                                 leading, no line, normal, no text
  00000000 00000000                                       content type 0
  00000000 FFFFFFFF                                       no indent, white
  00                                                      empty text
  00000000 00000000                                       no runs, no metas
14 42726576 6F6B4E6F 74657353 74726561 6D454F46          "BrevokNotesStreamEOF"
)";
