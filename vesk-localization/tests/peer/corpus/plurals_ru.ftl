# locale: ru
# args: [{"n": 0}, {"n": 1}, {"n": 2}, {"n": 4}, {"n": 5}, {"n": 11}, {"n": 12}, {"n": 21}, {"n": 22}, {"n": 25}, {"n": 101}, {"n": 111}, {"n": 1.5}, {"n": 1234}]

files = { $n ->
    [one] { $n } файл
    [few] { $n } файла
    [many] { $n } файлов
   *[other] { $n } файла (дробь)
}
fraction = { NUMBER($n, minimumFractionDigits: 1) ->
    [one] одна
    [few] несколько
    [many] много
   *[other] дробь { NUMBER($n, minimumFractionDigits: 1) }
}
