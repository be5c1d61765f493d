quenza_add_test(test_media_probe SOURCES ProbeTest.cpp LIBS quenza_media quenza_testsupport)
# The report's numbers; the case that needs the "C" locale's charset stays out.
quenza_add_locale_variant(test_media_probe FILTER "*-media_Probe.NamesTheLocaleCannotHoldOpenThroughTheUnicodeProtocol")
