select count(*) from T; delete from T
;;
-- comment; here
insert into T (X, Y) values ('a;b', "c""d;");
/* block ; */ update T set X = `x;` where [y;]=1;