// Tests hold texts the dictionary lacks on purpose; the check skips them.
EXPECT_EQ(TranslateText(u"Нет такой фразы"), u"Нет такой фразы");
