# locale: ar
# peer-locale: ar-u-nu-arab
# args: [{"n": 0}, {"n": 1}, {"n": 2}, {"n": 3}, {"n": 10}, {"n": 11}, {"n": 99}, {"n": 100}, {"n": 101}, {"n": 102}, {"n": 1000}, {"n": 1.5}]

files = { $n ->
    [zero] لا ملفات
    [one] ملف واحد
    [two] ملفان
    [few] { $n } ملفات
    [many] { $n } ملفًا
   *[other] { $n } ملف
}
count = العدد { $n }
