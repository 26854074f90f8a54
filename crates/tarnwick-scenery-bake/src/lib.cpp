// filled in by the scenery core
