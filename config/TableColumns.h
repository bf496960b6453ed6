// The columns of the two configuration tables, each spelled once, in slot
// order: the row views and builders, the plain rows of the table-file builder
// and the fuzz target are all expanded from these lists, so a column is named
// here and in its schema (config/schemas) and nowhere else.
// INT(Name, Slot) is a 32-bit integer column, STRING(Name, Slot) a text one;
// Slot is the schema's field slot constant.
#pragma once

#define QEL_GAME_CONFIG_COLUMNS(INT, STRING)                       \
  INT(ID, VT_ID)                                                   \
  STRING(ConfigIdentifer, VT_CONFIGIDENTIFER)                      \
  STRING(TalkingDataId, VT_TALKINGDATAID)                          \
  STRING(UADiOSId, VT_UADIOSID)                                    \
  STRING(UADAndroidId, VT_UADANDROIDID)                            \
  INT(UnityADSTestMode, VT_UNITYADSTESTMODE)                       \
  STRING(AdmobiOSAdUnitId, VT_ADMOBIOSADUNITID)                    \
  STRING(AdmobAndroidAdUnitId, VT_ADMOBANDROIDADUNITID)            \
  STRING(ToponAppKey, VT_TOPONAPPKEY)                              \
  STRING(ToponAndroidAppId, VT_TOPONANDROIDAPPID)                  \
  STRING(ToponAndroidRewardVideoId, VT_TOPONANDROIDREWARDVIDEOID)  \
  STRING(ToponiOSAppId, VT_TOPONIOSAPPID)                          \
  STRING(ToponiosRewardVideoId, VT_TOPONIOSREWARDVIDEOID)

#define QEL_LANGUAGE_CONFIG_COLUMNS(INT, STRING) \
  INT(ID, VT_ID)                                 \
  STRING(Chinese, VT_CHINESE)                    \
  STRING(English, VT_ENGLISH)
