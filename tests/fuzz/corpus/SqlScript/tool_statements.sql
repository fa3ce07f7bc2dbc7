select TICKER, sum(QTY) from "OUT" where OPERTYPE=1 group by TICKER order by TICKER;
insert into "ShOb" (TICKER, BUY, SAL, SALDO) values (:TICKER, :BUY, :SAL, :SALDO);
delete from "OUT";
select distinct CLIENTID from OUT order by CLIENTID